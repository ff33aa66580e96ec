// The tests' view of Linux.
#include "support/System.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace NdvnQvTest {

const char* const kLineEnd = "\n";

const bool kEarlierExitHandlersRunAfterALibrarysTeardown = true;

void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }

void reloadTimeZone() { ::tzset(); }

void addSystemUnwritablePaths(const TempDir& /*dir*/, std::vector<NamedPath>& paths) {
    paths.push_back({"full device", L"/dev/full", nullptr});
}

bool runOnFirstProcessors(unsigned count) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return false;
    }
    cpu_set_t first;
    CPU_ZERO(&first);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && static_cast<unsigned>(CPU_COUNT(&first)) < count;
         ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &first);
        }
    }
    // The calling thread's; threads it starts from now on inherit it.
    return ::sched_setaffinity(0, sizeof first, &first) == 0;
}

void endProcessAfter(unsigned seconds) { ::alarm(seconds); }

// _exit is the system's exit call here, so there is no separate one below it.
std::vector<Death> deathsOfThisSystem() {
    return {Death::kInvalidAccess, Death::kAbort, Death::kTerminate, Death::kKilled,
            Death::kImmediateExit};
}

void dieAsOnlyTheSystemCan(Death death) {
    if (death == Death::kInvalidAccess) {
        // A page of the process's own that no access is allowed to: a real fault, with no
        // undefined behaviour for the compiler to see.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            *static_cast<volatile int*>(page) = 1;
        }
    } else if (death == Death::kKilled) {
        std::raise(SIGKILL);
    }
}

bool endedAs(Death death, int exitStatus) {
    const auto bySignal = [exitStatus](int signal) {
        return WIFSIGNALED(exitStatus) && WTERMSIG(exitStatus) == signal;
    };
    switch (death) {
    case Death::kInvalidAccess:
        // A sanitizer's fault handler reports the fault and exits with a failure instead, or
        // aborts where it is told to (abort_on_error).
        return bySignal(SIGSEGV) || bySignal(SIGABRT) ||
               (WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) != 0 &&
                WEXITSTATUS(exitStatus) != 4);
    case Death::kAbort:
    case Death::kTerminate:
        return bySignal(SIGABRT);
    case Death::kKilled:
        return bySignal(SIGKILL);
    case Death::kImmediateExit:
        return WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
    case Death::kSystemExit:
        break;
    }
    return false;
}

std::optional<std::size_t> heapBytesInUse() { return ::mallinfo2().uordblks; }

// statm's second field: resident pages.
std::optional<std::size_t> processMemoryBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    if (!(statm >> pages >> resident)) {
        return std::nullopt;
    }
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void endChildProcesses() {
    const pid_t self = ::getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        // stat: "pid (name) state ppid ...", where the name may hold spaces and parentheses.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        const std::size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos) {
            continue;
        }
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + nameEnd + 1, " %c %ld", &state, &parent) == 2 &&
            parent == self) {
            ::kill(static_cast<pid_t>(std::stol(line)), SIGKILL);
        }
    }
}

LoadedLibrary::LoadedLibrary(const std::string& file)
    : handle_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        error_ = ::dlerror();
    }
}

LoadedLibrary::~LoadedLibrary() { unload(); }

void* LoadedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

bool LoadedLibrary::unload() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle != nullptr && ::dlclose(handle) == 0;
}

bool LoadedLibrary::isLoaded(const std::string& file) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

}  // namespace NdvnQvTest
