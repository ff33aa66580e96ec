// While a log holds its file, other handles may read and write it, as another process of
// the suite would; and the log's lines reach the disk in text mode, as CR LF.
#include "logging/QVSimpleLogTarget.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using Nordvane::Quorvel::Logging::QVSimpleLogTarget;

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
        target.writeRaw(std::wstring(20000, L'a'));  // more than a buffer: on disk already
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
    EXPECT_EQ(text, std::string(20000, 'a') + "\r\n");
}

}  // namespace
