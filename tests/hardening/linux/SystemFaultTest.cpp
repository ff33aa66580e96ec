// Faults that only Linux can stage: permissions that hold back even root once it drops
// them, a directory removed under a file that is still open, and memory exhausted by a limit
// on the address space.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "support/FreshProcess.h"
#include "support/Sanitizers.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

namespace {

using NdvnQvTest::inFreshProcess;
using NdvnQvTest::logMany;
using NdvnQvTest::messagesOf;
using NdvnQvTest::readFile;
using NdvnQvTest::require;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

TEST(Faults, AFileWithoutWritePermissionIsLeftAlone) {
    TempDir dir;
    { std::ofstream((dir / "locked.log").string()) << "kept\n"; }
    std::filesystem::permissions(dir / "locked.log", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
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
    std::filesystem::create_directory(dir / "sub");
    inFreshProcess(dir, true, [] {
        QVLog::initializeLogFile(L"sub");
        logMany(QVLog::getLogFile(), 100);
        std::filesystem::remove_all("sub");
        logMany(QVLog::getLogFile(), 5000);
    });
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

using NdvnQvTest::kSanitized;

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
    std::ifstream(dir / "accepted.txt") >> accepted;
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

}  // namespace
