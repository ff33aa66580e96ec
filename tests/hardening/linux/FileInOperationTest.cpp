// The log file in operation, in what only Linux can stage: a disk that fills and has room
// again, a caller cancelled while it logs, a process killed while it logs, a child process
// started while a log is open, two logs or two processes appending to one path (wine
// appends by finding the file's end and then writing there, so two writers can meet there),
// and a new run given a new file, which a reader of the old one still reads to its end.
// Each case runs in a process of its own, bounded in time by the helper that starts it or, for
// the two processes on one path, by a deadline of the parent's.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "support/FreshProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using NdvnQvTest::inFreshProcess;
using NdvnQvTest::messagesOf;
using NdvnQvTest::numbered;
using NdvnQvTest::readFile;
using NdvnQvTest::require;
using NdvnQvTest::TempDir;
using NdvnQvTest::text;
using NdvnQvTest::writerOrderFault;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

// "message 0", "message 1", ... with a tail of varying length, so records end at every
// offset of a write, and a character of two bytes, so writes end at any offset too.
std::string varied(int index) {
    return "message " + std::to_string(index) + " \xC3\xA9" +
           std::string(std::size_t(index % 97), '.');
}

// What a log that met a write failure left: the records of `varied(0)` up to some point,
// in order and each once, then at most the start of the next record, and nothing after.
// Gives the number of whole records.
std::size_t expectAPrefixThenNothing(const std::string& written) {
    auto lines = NdvnQvTest::splitLines(written);
    if (!written.empty() && written.back() != '\n') {
        const std::string torn = lines.back();
        lines.pop_back();
        const std::string head = "event=\"SimpleEvent\", timestamp=\"";
        EXPECT_EQ(torn.compare(0, head.size(), head, 0, std::min(head.size(), torn.size())), 0)
            << "the last line is no record's start: " << torn;
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto record = NdvnQvTest::parseRecord(lines[k]);
        EXPECT_TRUE(record) << "line " << k << " is not one whole record: " << lines[k];
        if (!record) {
            return k;
        }
        EXPECT_EQ(record->message, varied(static_cast<int>(k)))
            << "line " << k << ": a record lost, doubled or out of its place";
        if (record->message != varied(static_cast<int>(k))) {
            return k;
        }
    }
    return lines.size();
}

constexpr int kFillingMessages = 20000;  // about 2.3 MB of records
constexpr int kAfterRoomMessages = 2000;

// Logs until well past a failed write, makes room again with `makeRoom`, logs more, and
// closes the log.
template <typename MakeRoom>
void logAcrossAFullDisk(const std::wstring& path, MakeRoom makeRoom) {
    auto log = std::make_unique<QVLog>(QVString(path.c_str()), true);
    for (int i = 0; i < kFillingMessages; ++i) {
        log->addMessage(text(varied(i)), false);
    }
    makeRoom();
    for (int i = kFillingMessages; i < kFillingMessages + kAfterRoomMessages; ++i) {
        log->addMessage(text(varied(i)), false);
    }
    log.reset();
}

TEST(FileInOperation, AFileSizeLimitNeitherDoublesNorTearsARecord) {
    // The limit stands for a full disk that any user can stage: the write that meets it is
    // cut short, the next fails; raising it again is the space freed.
    constexpr rlim_t kLimit = 300000;
    TempDir dir;
    inFreshProcess(dir, false, [] {
        require(std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR, "ignoring SIGXFSZ");
        rlimit previous{};
        require(::getrlimit(RLIMIT_FSIZE, &previous) == 0, "getrlimit");
        rlimit limited = previous;
        limited.rlim_cur = kLimit;
        require(::setrlimit(RLIMIT_FSIZE, &limited) == 0, "setrlimit");
        logAcrossAFullDisk(L"limited.log", [&previous] {
            require(::setrlimit(RLIMIT_FSIZE, &previous) == 0, "setrlimit back");
        });
    });
    const std::string written = readFile(dir / "limited.log");
    EXPECT_LE(written.size(), kLimit);
    const std::size_t whole = expectAPrefixThenNothing(written);
    EXPECT_GT(whole, 1000U);
    std::printf("file size limit %zu bytes: %zu bytes written, %zu whole records\n",
                std::size_t{kLimit}, written.size(), whole);
}

TEST(FileInOperation, AFullDiskThatEmptiesAgainNeitherDoublesNorTearsARecord) {
    // A real file system: a small tmpfs, mounted in a mount namespace of the child's own
    // (which needs root), mostly taken by a file that is removed to free the space.
    TempDir dir;
    std::filesystem::create_directory(dir / "disk");
    inFreshProcess(dir, false, [] {
        // The reason names the step and its errno: without root it is unshare's EPERM, as
        // root in a root that is no mount point of its own, making "/" private gives EINVAL.
        const char* failed = nullptr;
        if (::unshare(CLONE_NEWNS) != 0) {
            failed = "unshare(CLONE_NEWNS)";
        } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failed = "mount(\"/\", MS_REC | MS_PRIVATE)";
        } else if (::mount("tmpfs", "disk", "tmpfs", 0, "size=2m") != 0) {
            failed = "mount(tmpfs, size=2m)";
        }
        if (failed != nullptr) {
            const int error = errno;
            std::ofstream("skipped.txt")
                << "no tmpfs can be mounted here: " << failed << " failed with "
                << ::strerrorname_np(error) << " (" << std::strerror(error) << ")";
            return;
        }
        {
            std::ofstream filler("disk/filler", std::ios::binary);
            filler << std::string(1800000, 'f');
            require(static_cast<bool>(filler.flush()), "the filler file");
        }
        logAcrossAFullDisk(L"disk/full.log", [] { std::filesystem::remove("disk/filler"); });
        // The mount goes with this process: its log is copied out first.
        std::filesystem::copy_file("disk/full.log", "full.log");
    });
    if (NdvnQvTest::fileExists(dir / "skipped.txt")) {
        GTEST_SKIP() << readFile(dir / "skipped.txt");
    }
    const std::string written = readFile(dir / "full.log");
    const std::size_t whole = expectAPrefixThenNothing(written);
    EXPECT_GT(whole, 1000U);
    std::printf("2 MiB tmpfs, 1.8 MB taken: %zu bytes written, %zu whole records\n", written.size(),
                whole);
}

TEST(FileInOperation, ACallerCancelledWhileItLogsSilencesNoOtherThread) {
    constexpr int kSteady = 4;
    constexpr int kPerSteady = 10000;
    constexpr int kVictims = 20;
    TempDir dir;
    inFreshProcess(dir, false, [] {
        QVLog* log = QVLog::getLogFile();
        std::vector<std::thread> steady;
        steady.reserve(kSteady);
        for (int t = 0; t < kSteady; ++t) {
            steady.emplace_back([log, t] {
                for (int i = 0; i < kPerSteady; ++i) {
                    log->addMessage(text(numbered("t", t, i)), false);
                }
            });
        }
        // Each victim logs until it is cancelled at the first cancellation point it meets:
        // the log's own writes, where there are any, or one of its own every so often.
        for (int v = 0; v < kVictims; ++v) {
            std::atomic<int> added{0};
            std::thread victim([log, v, &added] {
                for (int i = 0;; ++i) {
                    log->addMessage(text(numbered("v", v, i)), false);
                    added.store(i + 1, std::memory_order_release);
                    if (i % 2000 == 1999) {
                        ::pthread_testcancel();
                    }
                }
            });
            while (added.load(std::memory_order_acquire) < 200 * (v + 1)) {
                std::this_thread::yield();
            }
            require(::pthread_cancel(victim.native_handle()) == 0, "pthread_cancel");
            victim.join();
        }
        for (auto& thread : steady) {
            thread.join();
        }
    });
    const auto messages = messagesOf(readFile(dir / "NordvaneTovix.log"));
    ASSERT_TRUE(messages) << "a line is not one whole record";
    std::vector<std::string> steady;
    std::vector<std::string> victims;
    for (const std::string& message : *messages) {
        (message[0] == 'v' ? victims : steady).push_back(message);
    }
    EXPECT_EQ(writerOrderFault(steady, "t", kSteady, kPerSteady), "");
    EXPECT_EQ(writerOrderFault(victims, "v", kVictims, NdvnQvTest::kAnyNumber), "");
    EXPECT_GE(victims.size(), std::size_t{200} * kVictims);
}

TEST(FileInOperation, AThreadWithACancellationPendingClosesItsLogWhole) {
    // The close writes the queue from a noexcept path: a cancellation acting inside that
    // write would end the process.
    TempDir dir;
    inFreshProcess(dir, false, [] {
        std::atomic<bool> pending{false};
        std::thread closer([&pending] {
            require(::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr) == 0, "disable");
            while (!pending.load()) {
                std::this_thread::yield();
            }
            auto log = std::make_unique<QVLog>(L"pending.log", false);
            for (int i = 0; i < kFillingMessages; ++i) {
                log->addMessage(text(varied(i)), false);
            }
            require(::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr) == 0, "enable");
            log.reset();
            ::pthread_testcancel();
            require(false, "the cancellation should have acted by now");
        });
        require(::pthread_cancel(closer.native_handle()) == 0, "pthread_cancel");
        pending.store(true);
        closer.join();
    });
    const auto messages = messagesOf(readFile(dir / "pending.log"));
    ASSERT_TRUE(messages) << "a line is not one whole record";
    ASSERT_EQ(messages->size(), std::size_t{kFillingMessages});
    EXPECT_EQ(messages->back(), varied(kFillingMessages - 1));
}

TEST(FileInOperation, AProcessKilledWhileItLogsLeavesWholeRecordsOnly) {
    TempDir dir;
    const std::filesystem::path file = dir / "killed.log";
    NdvnQvTest::inDyingChildProcess(dir, NdvnQvTest::Death::kKilled, "logged", [&file] {
        // Never destroyed: the kill meets the log open, as it meets it while logging.
        auto* log = new QVLog(QVString(file.wstring().c_str()), true);
        for (int i = 0; i < kFillingMessages; ++i) {
            log->addMessage(text(varied(i)), false);
        }
        std::fputs("logged\n", stderr);
    });
    const std::string written = readFile(file);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n') << "the file ends inside a record";
    EXPECT_GT(expectAPrefixThenNothing(written), 1000U);
}

TEST(FileInOperation, AChildProcessHoldsNoLogFile) {
    TempDir dir;
    const auto file = dir / "parent.log";
    const auto control = dir / "inherited.txt";
    QVLog log(QVString(file.wstring().c_str()), true);
    log.addMessage(L"open", false);
    // A descriptor opened to be inherited shows that the listing sees inherited ones.
    const int inherited = ::open(control.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inherited, 0);
    std::string listing;
    {
        const std::unique_ptr<FILE, int (*)(FILE*)> child(::popen("ls -l /proc/self/fd/", "r"),
                                                          &::pclose);
        ASSERT_TRUE(child);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, child.get())) > 0;) {
            listing.append(chunk, n);
        }
    }
    ::close(inherited);
    EXPECT_NE(listing.find(control.string()), std::string::npos) << listing;
    EXPECT_EQ(listing.find(file.string()), std::string::npos) << listing;
}

TEST(FileInOperation, TwoLogsOnOnePathLoseAndTearNoRecord) {
    // Both open the file before either writes, or the second would empty what the first
    // wrote; then each appends whole records of its own.
    TempDir dir;
    const auto file = dir / "shared.log";
    constexpr int kPerLog = 20000;
    {
        QVLog first(QVString(file.wstring().c_str()), true);
        QVLog second(QVString(file.wstring().c_str()), true);
        std::vector<std::thread> writers;
        for (QVLog* log : {&first, &second}) {
            writers.emplace_back([log, writer = writers.size()] {
                for (int i = 0; i < kPerLog; ++i) {
                    log->addMessage(text(numbered("w", static_cast<int>(writer), i)), false);
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }
    const auto messages = messagesOf(readFile(file));
    ASSERT_TRUE(messages) << "a line is not one whole record";
    EXPECT_EQ(writerOrderFault(*messages, "w", 2, kPerLog), "");
}

TEST(FileInOperation, TwoProcessesOnOnePathLoseAndTearNoRecord) {
    constexpr int kPerProcess = 50000;
    TempDir dir;
    const std::filesystem::path file = dir / "two.log";
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Both open (and so empty) the file before either writes.
            auto log = std::make_unique<QVLog>(QVString(file.wstring().c_str()), true);
            char byte = 'r';
            bool ok = ::write(ready[1], &byte, 1) == 1 && ::read(go[0], &byte, 1) == 1;
            for (int i = 0; ok && i < kPerProcess; ++i) {
                log->addMessage(text(numbered("p", p, i)), false);
            }
            log.reset();
            ::_exit(ok ? 0 : 3);
        }
        children.push_back(child);
    }
    // Made once both are forked, so neither is a copy of a process with threads. The
    // parent's own ends of the pipes are closed, so a child that is ended cannot leave the
    // parent waiting for its byte.
    const NdvnQvTest::ChildProcessDeadline deadline(NdvnQvTest::kChildSeconds);
    ::close(ready[1]);
    ::close(go[0]);
    char bytes[2];
    EXPECT_EQ(::read(ready[0], bytes, 1) + ::read(ready[0], bytes + 1, 1), 2);
    EXPECT_EQ(::write(go[1], bytes, 2), 2);
    for (const pid_t child : children) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const int end : {ready[0], go[1]}) {
        ::close(end);
    }
    const auto messages = messagesOf(readFile(file));
    ASSERT_TRUE(messages) << "a line is not one whole record";
    EXPECT_EQ(writerOrderFault(*messages, "p", 2, kPerProcess), "");
}

TEST(FileInOperation, ANewRunGetsANewEmptyFileAndAReaderOfTheOldOneReadsItToItsEnd) {
    // A follower that keeps its place by the file's identity sees a new file and reads it
    // from its start; one that has the old file open still reads all of it. The directory
    // holds the one file, emptied, with the old one's permissions; a link at the path stays
    // a link, its file emptied in place.
    TempDir dir;
    const auto file = dir / "run.log";
    const std::string old = "left by the last run\n";
    { std::ofstream(file) << old; }
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::ifstream reader(file, std::ios::binary);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        QVLog log(QVString(file.wstring().c_str()), true);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "emptied in place";
        EXPECT_EQ(after.st_size, 0);
        EXPECT_EQ(after.st_mode & 07777, 0640U);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
        const std::string seen((std::istreambuf_iterator<char>(reader)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(seen, old);
        log.addMessage(QVString("new run"), false);
    }
    const auto messages = messagesOf(readFile(file));
    ASSERT_TRUE(messages);
    EXPECT_EQ(*messages, std::vector<std::string>{"new run"});

    const auto target = dir / "target.log";
    const auto link = dir / "link.log";
    { std::ofstream(target) << old; }
    std::filesystem::create_symlink(target, link);
    { QVLog log(QVString(link.wstring().c_str()), true); }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "");
}

TEST(FileInOperation, ASecondProcessStartedWhileTheFirstLogsKeepsEveryLaterRecordOnce) {
    // The second finds the file written and empties it in place, so the first writes on into
    // the same file: every record either adds after the second's open is in the path's file,
    // once, whatever either's look at the path finds. The first learns of the open through
    // a pipe that it reads before each message, so its records from then on must all be
    // there; a few before it may be too (added after the emptying, before it read).
    constexpr int kPerProcess = 30000;
    TempDir dir;
    const std::filesystem::path file = dir / "two.log";
    int opened[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::fcntl(opened[0], F_SETFL, O_NONBLOCK), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(opened[1]);
        auto log = std::make_unique<QVLog>(QVString(file.wstring().c_str()), true);
        int told = -1;
        for (int i = 0; told < 0 || i < told + kPerProcess; ++i) {
            char byte = 0;
            if (told < 0 && ::read(opened[0], &byte, 1) == 1) {
                told = i;
                std::ofstream(dir / "told") << told;
            }
            log->addMessage(text(numbered("p", 0, i)), false);
            if (i % 64 == 63) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        log.reset();
        ::_exit(0);
    }
    const NdvnQvTest::ChildProcessDeadline deadline(NdvnQvTest::kChildSeconds);
    ::close(opened[0]);
    // Once the first has written.
    while (!std::filesystem::exists(file) || std::filesystem::file_size(file) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        auto log = std::make_unique<QVLog>(QVString(file.wstring().c_str()), true);
        const char byte = 'o';
        const bool ok = ::write(opened[1], &byte, 1) == 1;
        for (int i = 0; ok && i < kPerProcess; ++i) {
            log->addMessage(text(numbered("q", 0, i)), false);
        }
        log.reset();
        ::_exit(ok ? 0 : 3);
    }
    ::close(opened[1]);
    for (const pid_t child : {first, second}) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto messages = messagesOf(readFile(file));
    ASSERT_TRUE(messages) << "a line is not one whole record";
    std::vector<std::string> firsts;
    std::vector<std::string> seconds;
    for (const auto& message : *messages) {
        (message.rfind("p", 0) == 0 ? firsts : seconds).push_back(message);
    }
    EXPECT_EQ(writerOrderFault(seconds, "q", 1, kPerProcess), "");
    ASSERT_FALSE(firsts.empty());
    // The first's records run without a gap from where the emptying left them to its end.
    const int from = std::stoi(firsts.front().substr(firsts.front().find(" m") + 2));
    std::vector<std::string> expected;
    for (int i = from; i < from + static_cast<int>(firsts.size()); ++i) {
        expected.push_back(numbered("p", 0, i));
    }
    EXPECT_EQ(firsts, expected) << "a record of the first lost or doubled";
    std::ifstream toldFile(dir / "told");
    int told = -1;
    toldFile >> told;
    ASSERT_GE(told, 0);
    EXPECT_LE(from, told) << "records of the first added after the second's open are lost";
    EXPECT_EQ(from + static_cast<int>(firsts.size()), told + kPerProcess)
        << "the first's records end early";
}

}  // namespace
