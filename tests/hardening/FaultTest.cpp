// Faults around the process-wide log, each in a process of its own: the process lives on,
// nothing escapes, and the file holds exactly what may reach it.
#include <NdvnQvDevTools/QVLog.h>

#include "support/FreshProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

namespace {

using NdvnQvTest::inFreshProcess;
using NdvnQvTest::messagesOf;
using NdvnQvTest::readFile;
using NdvnQvTest::require;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;
using Messages = std::vector<std::string>;

void logMany(QVLog* log, int count) {
    for (int i = 0; i < count; ++i) {
        log->addMessage(QVString(("message " + std::to_string(i)).c_str()), false);
    }
}

TEST(Faults, AnUnwritableLogLosesItsTextAndNothingElse) {
    TempDir dir;
    for (const auto& c : NdvnQvTest::unwritablePaths(dir)) {
        inFreshProcess(dir, true, [&c] {
            QVLog::setGlobalLog(new QVLog(QVString(c.path.c_str()), true));
            logMany(QVLog::getLogFile(), 5000);  // more than the file buffer holds
            QVLog::setGlobalLog(new QVLog(L"after.log", false));
            QVLog::getLogFile()->addMessage(L"the next log works", false);
        });
        EXPECT_EQ(messagesOf(readFile(dir / "after.log")), Messages{"the next log works"})
            << c.name;
        EXPECT_FALSE(NdvnQvTest::fileExists(dir / "missing")) << c.name;
        boost::filesystem::remove(dir / "after.log");
    }
}

TEST(Faults, ADefaultLogInAMissingDirectoryCreatesNothing) {
    TempDir dir;
    inFreshProcess(dir, true, [] {
        QVLog::initializeLogFile(L"does/not/exist");
        logMany(QVLog::getLogFile(), 100);
    });
    EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));
}

TEST(Faults, AFileWithoutWritePermissionIsLeftAlone) {
    TempDir dir;
    { std::ofstream((dir / "locked.log").string()) << "kept\n"; }
    boost::filesystem::permissions(dir / "locked.log", boost::filesystem::owner_read |
                                                           boost::filesystem::group_read |
                                                           boost::filesystem::others_read);
    inFreshProcess(dir, true, [] {
        if (::geteuid() == 0) {
            // Permissions do not hold root back: become an ordinary user first.
            require(::setgid(65534) == 0 && ::setuid(65534) == 0, "dropping root");
        }
        QVLog::setGlobalLog(new QVLog(L"locked.log", true));
        logMany(QVLog::getLogFile(), 100);
    });
    EXPECT_EQ(readFile(dir / "locked.log"), "kept\n");
}

TEST(Faults, RemovingTheDirectoryOfAnOpenLogIsHarmless) {
    TempDir dir;
    boost::filesystem::create_directory(dir / "sub");
    inFreshProcess(dir, true, [] {
        QVLog::initializeLogFile(L"sub");
        logMany(QVLog::getLogFile(), 100);
        boost::filesystem::remove_all("sub");
        logMany(QVLog::getLogFile(), 5000);
    });
    EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));
}

TEST(Faults, HostileTextStaysInItsRecords) {
    TempDir dir;
    const std::string sixteenMiB(16u << 20, 'z');
    inFreshProcess(dir, true, [&sixteenMiB] {
        QVLog::setGlobalLog(new QVLog(L"text.log", true));
        QVLog* log = QVLog::getLogFile();
        log->addMessage(L"before", false);
        log->addMessage(L"\u0100\U0001F600 mid \uFFFE\xD800", false);
        log->addMessage(QVString(sixteenMiB.c_str()), false);
        log->addMessage(L"\n\n\n", false);
        log->addMessage(L"after", false);
    });
    const std::string text = readFile(dir / "text.log");
    const auto lines = NdvnQvTest::splitLines(text);
    ASSERT_EQ(lines.size(), 8u);
    const auto record = [&lines](std::size_t i) { return NdvnQvTest::parseRecord(lines[i]); };
    ASSERT_TRUE(record(0) && record(1) && record(2) && record(7));
    EXPECT_EQ(record(0)->message, "before");
    // Every character reaches the file as UTF-8; the lone surrogate alone becomes U+FFFD.
    EXPECT_EQ(record(1)->message, "\xC4\x80\xF0\x9F\x98\x80 mid \xEF\xBF\xBE\xEF\xBF\xBD");
    EXPECT_TRUE(record(2)->message == sixteenMiB) << "the 16 MiB message is cut or changed";
    // Only line feeds: the record spans four lines, and the next one is whole again.
    EXPECT_EQ(lines[3].substr(lines[3].size() - 9), "message=\"");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "\"");
    EXPECT_EQ(record(7)->message, "after");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Takes every block of memory still to be had, down to the smallest, and gives it all back
// on destruction. The blocks are chained through themselves, so holding them needs nothing.
class MemoryHoard {
public:
    MemoryHoard() {
        for (std::size_t size = std::size_t{1} << 20; size >= sizeof(void*); size /= 2) {
            while (void* block = std::malloc(size)) {
                *static_cast<void**>(block) = first_;
                first_ = block;
            }
        }
    }
    ~MemoryHoard() {
        while (first_ != nullptr) {
            void* next = *static_cast<void**>(first_);
            std::free(first_);
            first_ = next;
        }
    }
    MemoryHoard(const MemoryHoard&) = delete;
    MemoryHoard& operator=(const MemoryHoard&) = delete;

private:
    void* first_ = nullptr;
};

TEST(Faults, ADeferredLogWritesItsWholeQueueWhenMemoryIsExhausted) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
    }
    constexpr rlim_t kHeadroom = rlim_t{64} << 20;
    TempDir dir;
    inFreshProcess(dir, false, [] {
        auto log = std::make_unique<QVLog>(L"exhausted.log", false);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit previous{};
        require(::getrlimit(RLIMIT_AS, &previous) == 0, "getrlimit");
        rlimit limited = previous;
        limited.rlim_cur =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kHeadroom;
        require(::setrlimit(RLIMIT_AS, &limited) == 0, "setrlimit");
        long accepted = 0;
        try {
            for (;; ++accepted) {
                log->addMessage(QVString(("message " + std::to_string(accepted)).c_str()), false);
            }
        } catch (const std::bad_alloc&) {
        }
        {
            const MemoryHoard hoard;
            log.reset();  // writes the queue with no memory to be had
        }
        require(::setrlimit(RLIMIT_AS, &previous) == 0, "setrlimit back");
        std::printf("%ld messages accepted before memory ran out\n", accepted);
        std::ofstream("accepted.txt") << accepted;
    });
    long accepted = 0;
    std::ifstream((dir / "accepted.txt").string()) >> accepted;
    ASSERT_GT(accepted, 1000);
    const std::string written = readFile(dir / "exhausted.log");
    std::printf("%zu bytes written for them\n", written.size());
    const auto messages = messagesOf(written);
    ASSERT_TRUE(messages) << "a cut record";
    ASSERT_EQ(messages->size(), static_cast<std::size_t>(accepted));
    for (long i = 0; i < accepted; i += 9973) {
        EXPECT_EQ((*messages)[static_cast<std::size_t>(i)], "message " + std::to_string(i));
    }
}

TEST(Faults, AMillionQueuedMessagesAreAllWritten) {
    constexpr int kMessages = 1'000'000;
    TempDir dir;
    inFreshProcess(dir, true, [] {
        const std::size_t before = ::mallinfo2().uordblks;
        QVLog::setGlobalLog(new QVLog(L"million.log", false));
        logMany(QVLog::getLogFile(), kMessages);
        const std::size_t queued = ::mallinfo2().uordblks - before;
        std::printf("%d queued messages hold %zu bytes of heap, %zu per message\n", kMessages,
                    queued, queued / kMessages);
        std::fflush(stdout);
    });
    const auto messages = messagesOf(readFile(dir / "million.log"));
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; i += 99'999) {
        EXPECT_EQ((*messages)[static_cast<std::size_t>(i)], "message " + std::to_string(i));
    }
}

}  // namespace
