// While a log holds its file, other handles may read and write it, as another process of
// the suite would, and rename and remove it, as a rotation does; the log's lines reach the
// disk in text mode, as CR LF; and a child process inherits no log file.
#include "logging/QVSimpleLogTarget.h"
#include "logging/RecordBuffer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

using Nordvane::Quorvel::Logging::QVSimpleLogTarget;
using Nordvane::Quorvel::Logging::RecordBuffer;

// More text than the log's buffer holds: some of it is on disk at once.
const std::size_t kMoreThanABuffer = 2 * RecordBuffer::kCapacity;

// A handle opened as another process would open the file, closed when this goes.
struct Handle {
    HANDLE value;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) {
            ::CloseHandle(value);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

Handle openShared(const std::wstring& path, DWORD access) {
    return Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(LogFileSharing, OthersMayReadAndWriteTheOpenFile) {
    NdvnQvTest::TempDir dir;
    const auto file = dir / "shared.log";
    {
        QVSimpleLogTarget target(file.wstring());
        target.writeRaw(std::wstring(kMoreThanABuffer, L'a'));
        const Handle reader = openShared(file.wstring(), GENERIC_READ);
        const Handle writer = openShared(file.wstring(), GENERIC_WRITE);
        ASSERT_NE(reader.value, INVALID_HANDLE_VALUE) << ::GetLastError();
        ASSERT_NE(writer.value, INVALID_HANDLE_VALUE) << ::GetLastError();
        char first[4] = {};
        DWORD read = 0;
        ASSERT_TRUE(::ReadFile(reader.value, first, sizeof first, &read, nullptr));
        EXPECT_EQ(std::string(first, read), "aaaa");
        target.endRecord(L"");
    }
    const std::string text = NdvnQvTest::readFile(file);
    EXPECT_EQ(text, std::string(kMoreThanABuffer, 'a') + "\r\n");
}

TEST(LogFileSharing, OthersMayRenameAndRemoveTheOpenFile) {
    NdvnQvTest::TempDir dir;
    const auto file = dir / "rotated.log";
    const auto renamed = dir / "rotated.log.1";
    QVSimpleLogTarget target(file.wstring());
    target.writeRaw(std::wstring(kMoreThanABuffer, L'a'));
    EXPECT_TRUE(::MoveFileExW(file.wstring().c_str(), renamed.wstring().c_str(), 0))
        << ::GetLastError();
    EXPECT_TRUE(::DeleteFileW(renamed.wstring().c_str())) << ::GetLastError();
}

TEST(LogFileSharing, AChildProcessThatInheritsHandlesHoldsNoLogFile) {
    NdvnQvTest::TempDir dir;
    const auto file = dir / "parent.log";
    const auto control = dir / "inherited.txt";
    PROCESS_INFORMATION child{};
    {
        QVSimpleLogTarget target(file.wstring());
        // A handle made to be inherited shows that the check below sees inherited ones.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const Handle controlHandle(::CreateFileW(control.wstring().c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(controlHandle.value, INVALID_HANDLE_VALUE) << ::GetLastError();
        // This very program, held suspended: it holds whatever it inherited until it ends.
        wchar_t program[MAX_PATH] = {};
        ASSERT_NE(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0U);
        std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_list_tests";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(::CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED, nullptr, nullptr, &startup, &child))
            << ::GetLastError();
    }
    // The log has closed its file: a handle that allows no sharing opens only if no other
    // handle to the file is left anywhere.
    const auto openAlone = [](const std::filesystem::path& path) {
        return Handle(::CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    const Handle alone = openAlone(file);
    const DWORD error = ::GetLastError();
    const bool controlHeld = openAlone(control).value == INVALID_HANDLE_VALUE;
    ::TerminateProcess(child.hProcess, 0);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_TRUE(controlHeld) << "the child should hold the file it was handed";
    EXPECT_NE(alone.value, INVALID_HANDLE_VALUE) << "the child holds the log file: " << error;
}

}  // namespace
