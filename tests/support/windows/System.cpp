// The tests' view of Windows.
#include "support/System.h"

#include <malloc.h>
#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace NdvnQvTest {
namespace {

std::string lastErrorText() { return "system error " + std::to_string(::GetLastError()); }

std::wstring wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

}  // namespace

const char* const kLineEnd = "\r\n";

const bool kEarlierExitHandlersRunAfterALibrarysTeardown = false;

void setEnvironment(const char* name, const char* value) { ::_putenv_s(name, value); }

void reloadTimeZone() { ::_tzset(); }

void addSystemUnwritablePaths(const TempDir& dir, std::vector<NamedPath>& paths) {
    const auto readOnly = dir / "read-only.log";
    { std::ofstream(readOnly) << "kept\n"; }
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    paths.push_back({"read-only file", readOnly.wstring(), nullptr});

    // Another handle holds this one with no sharing at all, so no one else may open it
    // while the case lives.
    const auto held = dir / "held.log";
    HANDLE handle = ::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::shared_ptr<const void> keep;
    if (handle != INVALID_HANDLE_VALUE) {
        keep.reset(handle, [](const void* h) { ::CloseHandle(const_cast<void*>(h)); });
    }
    paths.push_back({"file held without sharing", held.wstring(), keep});
}

bool runOnFirstProcessors(unsigned count) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0) {
        return false;
    }
    DWORD_PTR first = 0;
    for (unsigned bit = 0, taken = 0; bit < sizeof(DWORD_PTR) * 8 && taken < count; ++bit) {
        const DWORD_PTR processor = DWORD_PTR{1} << bit;
        if ((process & processor) != 0) {
            first |= processor;
            ++taken;
        }
    }
    return ::SetProcessAffinityMask(::GetCurrentProcess(), first) != 0;
}

void endProcessAfter(unsigned seconds) {
    // There is no alarm signal: a thread of its own waits, and ends the process as the
    // signal would.
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fputs("the process ran out of time\n", stderr);
        std::_Exit(14);
    }).detach();
}

std::vector<Death> deathsOfThisSystem() {
    return {Death::kInvalidAccess, Death::kAbort,         Death::kTerminate,
            Death::kKilled,        Death::kImmediateExit, Death::kSystemExit};
}

namespace {

constexpr UINT kKilledCode = 9;

}  // namespace

void dieAsOnlyTheSystemCan(Death death) {
    if (death == Death::kInvalidAccess) {
        // A page of the process's own that no access is allowed to: a real access violation,
        // with no undefined behaviour for the compiler to see.
        void* page = ::VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
        if (page != nullptr) {
            *static_cast<volatile int*>(page) = 1;
        }
    } else if (death == Death::kKilled) {
        (void)::TerminateProcess(::GetCurrentProcess(), kKilledCode);
    } else if (death == Death::kSystemExit) {
        ::ExitProcess(0);
    }
}

bool endedAs(Death death, int exitStatus) {
    switch (death) {
    case Death::kKilled:
        return exitStatus == static_cast<int>(kKilledCode);
    case Death::kImmediateExit:
    case Death::kSystemExit:
        return exitStatus == 0;
    case Death::kInvalidAccess:
    case Death::kAbort:
    case Death::kTerminate:
        // Under wine the code after a crash or an abort cannot be trusted: only the file
        // tells what happened.
        break;
    }
    return true;
}

std::optional<std::size_t> heapBytesInUse() {
    std::size_t used = 0;
    _HEAPINFO entry{};
    int status = _HEAPOK;
    while ((status = ::_heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) {
            used += entry._size;
        }
    }
    if (status != _HEAPEND) {
        return std::nullopt;
    }
    return used;
}

// The committed private regions of the address space, added up: wine leaves the process's
// own count of them (PrivateUsage) at zero.
std::optional<std::size_t> processMemoryBytes() {
    std::size_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr;
         ::VirtualQuery(address, &region, sizeof(region)) == sizeof(region);
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            committed += region.RegionSize;
        }
    }
    return committed > 0 ? std::optional<std::size_t>(committed) : std::nullopt;
}

void endChildProcesses() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    const DWORD self = ::GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more != FALSE;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != self || entry.th32ProcessID == self) {
            continue;
        }
        HANDLE child = ::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (child != nullptr) {
            (void)::TerminateProcess(child, kKilledCode);
            ::CloseHandle(child);
        }
    }
    ::CloseHandle(snapshot);
}

LoadedLibrary::LoadedLibrary(const std::string& file)
    : handle_(::LoadLibraryW(wide(file).c_str())) {
    if (handle_ == nullptr) {
        error_ = lastErrorText();
    }
}

LoadedLibrary::~LoadedLibrary() { unload(); }

void* LoadedLibrary::symbol(const char* name) const {
    return handle_ != nullptr
               ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name))
               : nullptr;
}

bool LoadedLibrary::unload() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle != nullptr && ::FreeLibrary(static_cast<HMODULE>(handle)) != 0;
}

bool LoadedLibrary::isLoaded(const std::string& file) {
    return ::GetModuleHandleW(wide(file).c_str()) != nullptr;
}

}  // namespace NdvnQvTest
