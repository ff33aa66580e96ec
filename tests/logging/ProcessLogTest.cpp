// The process-wide log. Each case runs in a fresh child process (a death-test fork), in a
// fresh directory, and ends it with a normal exit, which tears the log down; the parent
// then reads the files.
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/QVLog.h>

#include "support/FreshProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <filesystem>

#include <thread>

namespace {

using NdvnQvTest::inFreshProcess;
using NdvnQvTest::messagesOf;
using NdvnQvTest::readFile;
using NdvnQvTest::require;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Config::QVDebugConfig;
using Nordvane::Quorvel::Utility::Log::QVLog;
using Messages = std::vector<std::string>;

// The messages a new process-wide log starts with when debug output is on. `path` is the path as
// the log was given it, relative to the child's directory, not the full path the parent reads.
Messages banner(const std::string& path) {
    return {"==========Logging System Initialized==========",
            "\t*Output File: \t\t\t [ " + path + " ]", "\t*Running on 64 Bit Version"};
}

// Takes `a` by value, so the caller's list is left as it was.
Messages concat(Messages a, const Messages& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ProcessLog, FirstUseCreatesTheDefaultFileWithItsBanner) {
    TempDir dir;
    inFreshProcess(dir, true, [] {
        QVLog* log = QVLog::getLogFile();
        require(log != nullptr, "a log");
        require(QVLog::getLogFile() == log, "the same log every time");
        require(std::wstring(log->getOutputFile().w_str()) == L"NordvaneTovix.log", "default name");
        // The false marks a message that is not for debugging, which is kept whatever the debug
        // switch says.
        log->addMessage(L"hello", false);
    });
    // Read only after the child has ended, since its exit is what guarantees that buffered text
    // has reached the file.
    EXPECT_EQ(messagesOf(readFile(dir / "NordvaneTovix.log")),
              concat(banner("NordvaneTovix.log"), {"hello"}));
}

TEST(ProcessLog, BannerIsDebugOnly) {
    TempDir dir;
    inFreshProcess(dir, false, [] { QVLog::getLogFile(); });
    // Checked apart from the content, so the case shows both that the file was created and that
    // nothing was written to it.
    ASSERT_TRUE(NdvnQvTest::fileExists(dir / "NordvaneTovix.log"));
    EXPECT_EQ(readFile(dir / "NordvaneTovix.log"), "");
}

TEST(ProcessLog, DirectoryArgumentIsJoinedByItsLastCharacter) {
    // A backslash separates directories on Windows and is an ordinary character of a name
    // on Linux; `existing` is made first, so each joined path can be opened on both.
    const struct {
        // `directory` is the argument under test, `path` the exact text the log must report for
        // it, and `existing` what is created beforehand. A slash is added unless the argument is
        // empty or ends in a slash or a backslash: "work\\logs" gains one, "work\\logs\\" does
        // not, and a backslash in the middle makes no difference.
        const char* directory;
        const char* path;
        const char* existing;
    } cases[] = {
        {"", "NordvaneTovix.log", ""},
        {"logs", "logs/NordvaneTovix.log", "logs"},
        {"logs/", "logs/NordvaneTovix.log", "logs"},
        {"work\\logs\\", "work\\logs\\NordvaneTovix.log", "work\\logs"},
        {"work\\logs", "work\\logs/NordvaneTovix.log", "work\\logs"},
        {"a/b\\c", "a/b\\c/NordvaneTovix.log", "a/b\\c"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directories(dir / c.existing);
        // Each case needs a process of its own, because once a log exists a later
        // initializeLogFile no longer changes its path.
        inFreshProcess(dir, true, [&c] {
            QVLog::initializeLogFile(QVString(c.directory));
            require(std::string(QVLog::getLogFile()->getOutputFile().c_str()) == c.path,
                    "joined path");
        });
        // The child's path is relative to its own directory, so the parent puts `dir` in front of
        // it.
        EXPECT_EQ(messagesOf(readFile(dir / c.path)), banner(c.path)) << c.directory;
    }
}

TEST(ProcessLog, InitializingAgainOnlyRepeatsTheBanner) {
    TempDir dir;
    std::filesystem::create_directory(dir / "other");
    inFreshProcess(dir, true, [] {
        QVLog* log = QVLog::getLogFile();
        // With a log already installed the directory argument has no effect: no file appears in
        // "other", and the banner goes a second time into the first file.
        QVLog::initializeLogFile(L"other");
        require(QVLog::getLogFile() == log, "no new log");
    });
    EXPECT_FALSE(NdvnQvTest::fileExists(dir / "other" / "NordvaneTovix.log"));
    EXPECT_EQ(messagesOf(readFile(dir / "NordvaneTovix.log")),
              concat(banner("NordvaneTovix.log"), banner("NordvaneTovix.log")));
}

TEST(ProcessLog, SetGlobalLogReplacesAndWritesTheOldDeferredLogFirst) {
    TempDir dir;
    inFreshProcess(dir, true, [] {
        QVLog::setGlobalLog(nullptr);  // ignored: nothing installed yet
        // The process-wide log takes ownership of the pointer, so nothing here deletes it. A log
        // made this way gets no banner, and being deferred it writes its messages only when it is
        // destroyed.
        QVLog::setGlobalLog(new QVLog(L"first.log", false));
        QVLog::getLogFile()->addMessage(L"to first", false);
        QVLog* first = QVLog::getLogFile();
        QVLog::setGlobalLog(nullptr);
        require(QVLog::getLogFile() == first, "null changes nothing");
        // Installing the same pointer must not destroy the old log, or `first` would dangle in the
        // lines that follow.
        QVLog::setGlobalLog(first);
        require(QVLog::getLogFile() == first, "the installed log again changes nothing");
        first->addMessage(L"still usable", false);

        // Replacing destroys the old log, which is what writes its messages. `first` must not be
        // used from here on.
        QVLog::setGlobalLog(new QVLog(L"second.log", false));
        require(NdvnQvTest::messagesOf(NdvnQvTest::readFile("first.log")) ==
                    Messages({"to first", "still usable"}),
                "old log written before setGlobalLog returns");
        QVLog::getLogFile()->addMessage(L"to second", false);
    });
    // The deferred second log is written by the teardown at exit, with no banner.
    EXPECT_EQ(messagesOf(readFile(dir / "second.log")), Messages({"to second"}));
    // A log was installed before the first getLogFile(), so the default one was never created.
    EXPECT_FALSE(NdvnQvTest::fileExists(dir / "NordvaneTovix.log"));
}

TEST(ProcessLog, ConcurrentFirstUseCreatesExactlyOneLog) {
    TempDir dir;
    inFreshProcess(dir, true, [] {
        constexpr int kThreads = 8;
        // Sized in advance so that each thread writes an element of its own; no lock is needed,
        // and the vector never reallocates while they run.
        std::vector<QVLog*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop changes it while the threads are running.
            threads.emplace_back([&seen, t] {
                seen[static_cast<std::size_t>(t)] = QVLog::getLogFile();
                seen[static_cast<std::size_t>(t)]->addMessage(L"from a thread", false);
            });
        }
        // All threads must have ended before `seen` is read.
        for (auto& thread : threads) {
            thread.join();
        }
        for (QVLog* log : seen) {
            require(log == seen.front(), "one log for all threads");
        }
    });
    // A single banner shows that the log was set up once. The eight messages are identical, so the
    // order in which the threads ran does not matter.
    EXPECT_EQ(messagesOf(readFile(dir / "NordvaneTovix.log")),
              concat(banner("NordvaneTovix.log"), Messages(8, "from a thread")));
}

TEST(ProcessLog, AnUnopenableDefaultPathIsStillInstalled) {
    TempDir dir;
    // A directory in the file's place makes opening fail, yet the log is installed all the same:
    // messages to it are lost quietly, and later calls return the same object.
    std::filesystem::create_directory(dir / "NordvaneTovix.log");  // a directory: cannot open
    inFreshProcess(dir, true, [] {
        QVLog* log = QVLog::getLogFile();
        log->addMessage(L"lost", false);
        require(QVLog::getLogFile() == log, "no second attempt");
    });
    // The failed open must leave the directory as it was.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "NordvaneTovix.log"));
}

}  // namespace
