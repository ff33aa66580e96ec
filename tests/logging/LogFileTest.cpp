// The log file in operation: how its target opens it, what a reader that follows it sees,
// a rotation by copy and truncation, and the file followed when its path is renamed or
// removed, against a counter set by hand.
#include <NdvnQvDevTools/QVLog.h>

#include "logging/LogFileWriter.h"
#include "logging/QVSimpleLogTarget.h"
#include "logging/RecordBuffer.h"
#include "platform/LogFile.h"
#include "support/FakeCounter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using NdvnQvTest::FakeCounter;
using NdvnQvTest::onDisk;
using NdvnQvTest::readFile;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Logging::LogFileWriter;
using Nordvane::Quorvel::Logging::QVSimpleLogTarget;
using Nordvane::Quorvel::Logging::RecordBuffer;

// Writes one record of `message` and gives its text.
std::string writeRecord(QVSimpleLogTarget& target, const std::wstring& message) {
    target.beginRecord(L"SimpleEvent");
    target.writeString(L"message", message);
    target.endRecord(L"");
    return "event=\"SimpleEvent\", message=\"" + std::string(message.begin(), message.end()) +
           "\"\n";
}

std::wstring filler(std::size_t length, std::size_t seed) {
    std::wstring text(length, L'x');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<wchar_t>(L'a' + (seed + i) % 26);
    }
    return text;
}

TEST(LogFile, AReaderThatFollowsTheFileSeesWholeRecordsOnly) {
    // Records of every length up to a few thousand characters, and one longer than the
    // whole buffer, which alone may reach the file in pieces.
    TempDir dir;
    const auto file = dir / "follow.log";
    std::mt19937 random(5);
    const std::size_t longOne = 150;
    std::string all;
    std::vector<std::size_t> ends;  // where each record ends on disk
    std::size_t changes = 0;
    {
        QVSimpleLogTarget target(file.wstring());
        std::uintmax_t seen = 0;
        for (std::size_t k = 0; k < 400; ++k) {
            const std::size_t length =
                k == longOne ? 3 * RecordBuffer::kCapacity : std::size_t{random() % 3000};
            all += onDisk(writeRecord(target, filler(length, k)));
            ends.push_back(all.size());
            const std::uintmax_t size = std::filesystem::file_size(file);
            if (size == seen) {
                continue;
            }
            ++changes;
            seen = size;
            const bool insideTheLongOne =
                k >= longOne && size > ends[longOne - 1] && size < ends[longOne];
            EXPECT_TRUE(insideTheLongOne || std::binary_search(ends.begin(), ends.end(), size))
                << "the file ends inside record " << k << " at byte " << size;
            ASSERT_TRUE(readFile(file) == all.substr(0, size))
                << "the first " << size << " bytes are not those written";
        }
    }
    EXPECT_GT(changes, 5U) << "the records should have reached the file in several writes";
    EXPECT_TRUE(readFile(file) == all) << "the file is not what was written";
}

TEST(LogFile, ACopyAndTruncateLeavesNoHoleAndTheNextRecordStartsTheFile) {
    // As logrotate's copytruncate does to a file that a program keeps open: the copy holds
    // what was written, and the emptied file goes on with the next record at its start.
    TempDir dir;
    const auto file = dir / "rotated.log";
    std::string all;
    std::string copy;
    {
        QVSimpleLogTarget target(file.wstring());
        std::size_t k = 0;
        while (std::filesystem::file_size(file) == 0) {
            all += onDisk(writeRecord(target, filler(100, k++)));
        }
        copy = readFile(file);
        std::filesystem::resize_file(file, 0);
        for (std::size_t more = 0; more < 2000; ++more) {
            all += onDisk(writeRecord(target, filler(100, k++)));
        }
    }
    const std::string live = readFile(file);
    EXPECT_EQ(live.find('\0'), std::string::npos) << "a hole of zero bytes";
    EXPECT_EQ(live.rfind("event=\"SimpleEvent\"", 0), 0U) << "the file starts inside a record";
    EXPECT_TRUE(copy + live == all) << "a record was lost or written twice: " << copy.size()
                                    << " + " << live.size() << " bytes of " << all.size();
}

TEST(LogFile, OpeningEmptiesAnExistingFileAndWritesNoMark) {
    TempDir dir;
    const auto file = dir / "old.log";
    { std::ofstream(file) << "left from an earlier run\n"; }
    { QVSimpleLogTarget target(file.wstring()); }
    EXPECT_TRUE(NdvnQvTest::fileExists(file));
    EXPECT_EQ(readFile(file), "");
}

TEST(LogFile, ASecondTargetOnTheSamePathEmptiesItAgain) {
    TempDir dir;
    const auto file = dir / "shared.log";
    {
        QVSimpleLogTarget first(file.wstring());
        // More than a buffer holds: some of it reaches the file.
        first.writeRaw(std::wstring(2 * Nordvane::Quorvel::Logging::RecordBuffer::kCapacity, L'a'));
        EXPECT_NE(readFile(file), "");
        QVSimpleLogTarget second(file.wstring());
        EXPECT_EQ(readFile(file), "");
    }
}

TEST(LogFile, AFileThatCannotBeOpenedTakesEveryCallAndWritesNothing) {
    TempDir dir;
    for (const auto& c : NdvnQvTest::unwritablePaths(dir)) {
        EXPECT_NO_THROW({
            QVSimpleLogTarget target(c.path);
            target.beginRecord(L"SimpleEvent");
            target.writeString(L"k", std::wstring(100000, L'v'));
            target.writeDouble(L"d", 1.5);
            target.writeBlob(L"b", &target, 1);
            target.endRecord(L"");
        }) << c.name;
    }
    EXPECT_FALSE(NdvnQvTest::fileExists(dir / "missing"));
}

// The path is looked at once a batch ends at least this many ticks (microseconds of the
// fake counter) after the last look.
constexpr std::int64_t kLookEvery = LogFileWriter::kPathLookEveryMilliseconds * 1000;

// A target on a fresh path, the counter set by hand, and where its file is moved to.
struct FollowedFile {
    FakeCounter counter;
    TempDir dir;
    std::filesystem::path file = dir / "app.log";
    std::filesystem::path moved = dir / "app.log.1";
    QVSimpleLogTarget target{file.wstring()};
};

// Writes one record as the logger core does, a batch of its own, completing its hand-off;
// gives its text as on disk.
std::string logOne(QVSimpleLogTarget& target, const std::wstring& message) {
    std::string written = onDisk(writeRecord(target, message));
    if (auto* pending = target.endBatch().write) {
        (void)pending->complete();
    }
    return written;
}

TEST(LogFile, RenamedByHandWhileFourThreadsLogEveryRecordIsInTheLiveFileOrARenamedOneOnce) {
    // Renamed again each time the path is back, as a rotation by rename does; then the
    // renamed files, oldest first, and the live one hold every message once, each thread's
    // in order.
    using Nordvane::Quorvel::Common::QVString;
    using Nordvane::Quorvel::Utility::Log::QVLog;
    constexpr int kThreads = 4;
    constexpr int kRenames = 5;
    TempDir dir;
    const auto file = dir / "live.log";
    int renamed = 0;
    std::vector<int> added(kThreads, 0);
    {
        QVLog log(QVString(file.wstring().c_str()), true);
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        writers.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&log, &stop, &added, t] {
                int i = 0;
                for (; !stop.load(std::memory_order_relaxed); ++i) {
                    log.addMessage(QVString(NdvnQvTest::numbered("t", t, i).c_str()), false);
                }
                added[static_cast<std::size_t>(t)] = i;
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (renamed < kRenames && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::error_code error;
            std::filesystem::rename(file, dir / ("live.log." + std::to_string(renamed + 1)), error);
            if (!error) {
                ++renamed;  // the path is back at the log's next look
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        for (auto& writer : writers) {
            writer.join();
        }
    }
    EXPECT_EQ(renamed, kRenames) << "the path did not come back after a rename";
    std::string all;
    for (int k = 1; k <= renamed; ++k) {
        const std::string part = readFile(dir / ("live.log." + std::to_string(k)));
        EXPECT_NE(part, "") << "renamed file " << k << " is empty";
        all += part;
    }
    all += readFile(file);
    const auto messages = NdvnQvTest::messagesOf(all);
    ASSERT_TRUE(messages) << "a line is not one whole record";
    EXPECT_EQ(NdvnQvTest::writerOrderFault(*messages, "t", kThreads, NdvnQvTest::kAnyNumber), "");
    std::size_t total = 0;
    for (const int count : added) {
        total += static_cast<std::size_t>(count);
    }
    EXPECT_EQ(messages->size(), total) << "messages added and not in any file";
}

// Counts the looks at paths and refuses them while `reachable` is false.
class CountedLooks final : public Nordvane::Quorvel::Platform::PathLooks {
public:
    CountedLooks() { Nordvane::Quorvel::Platform::replacePathLooksForTesting(this); }
    ~CountedLooks() override { Nordvane::Quorvel::Platform::replacePathLooksForTesting(nullptr); }
    CountedLooks(const CountedLooks&) = delete;
    CountedLooks& operator=(const CountedLooks&) = delete;
    bool mayLook() noexcept override {
        ++looks;
        return reachable;
    }
    int looks = 0;
    bool reachable = true;
};

TEST(LogFile, AfterARenameOrARemovalThePathIsThereAgainWithinALookAndHoldsEveryLaterRecord) {
    // The records written before the look are in the renamed (or removed) file, every later
    // one at the path; a look comes at most once per interval of the counter, however many
    // batches end.
    struct Case {
        const char* name;
        bool renamed;  // or removed
    };
    for (const Case c : {Case{"rename", true}, Case{"removal", false}}) {
        SCOPED_TRACE(c.name);
        FollowedFile followed;
        auto& [counter, dir, file, moved, target] = followed;
        std::string before = logOne(target, L"before");
        ASSERT_EQ(readFile(file), before);
        if (c.renamed) {
            std::filesystem::rename(file, moved);
        } else {
            std::filesystem::remove(file);
            if (NdvnQvTest::fileExists(file)) {
                // Wine removes a file that is open only when its last handle goes, and until
                // then the path still opens it: there is nothing to follow.
                std::cout << "the system keeps a removed open file at its path: not followed\n";
                continue;
            }
        }
        counter.advance(kLookEvery - 1);
        before += logOne(target, L"within the interval");
        EXPECT_EQ(readFile(file), "") << "looked before the interval had passed";
        counter.advance(1);
        std::string after = logOne(target, L"first after the look");
        for (int k = 0; k < 50; ++k) {
            counter.advance(kLookEvery / 10);
            after += logOne(target, filler(100, static_cast<std::size_t>(k)));
        }
        target.sync();
        EXPECT_EQ(readFile(file), after);
        if (c.renamed) {
            EXPECT_EQ(readFile(moved), before);
        }
    }
}

TEST(LogFile, ARecordLongerThanTheBufferStaysWholeInTheFileItBeganInWhenThePathMoves) {
    // Its first pieces are written as it is appended, its last one when its batch ends: a look
    // due then waits for the next record, so both files hold whole records only.
    FollowedFile followed;
    auto& [counter, dir, file, moved, target] = followed;
    std::string before = logOne(target, L"before");
    std::filesystem::rename(file, moved);
    counter.advance(kLookEvery);
    before += logOne(target, std::wstring(3 * RecordBuffer::kCapacity + 17, L'x'));
    const std::string after = logOne(target, L"first at the path again");
    target.sync();
    EXPECT_EQ(readFile(moved), before) << "the long record is cut across the two files";
    EXPECT_EQ(readFile(file), after);
}

TEST(LogFile, ThePathFollowedIsTheOneResolvedAtOpenWhateverTheWorkingDirectoryBecomes) {
    FakeCounter counter;
    TempDir dir;
    TempDir elsewhere;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::string after;
    {
        QVSimpleLogTarget target(L"relative.log");
        (void)logOne(target, L"before");
        std::filesystem::current_path(elsewhere.path());
        std::filesystem::rename(dir / "relative.log", dir / "relative.log.1");
        counter.advance(kLookEvery);
        after = logOne(target, L"after");
        target.sync();
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(readFile(dir / "relative.log"), after);
    EXPECT_FALSE(NdvnQvTest::fileExists(elsewhere / "relative.log"));
}

TEST(LogFile, APathThatCannotBeOpenedAgainKeepsTheWritesWhereTheyGoUntilItCan) {
    // Refused looks (no access) and a directory that is gone: the renamed file takes the
    // records until the path can be opened again.
    FakeCounter counter;
    CountedLooks looks;
    TempDir dir;
    const auto sub = dir / "logs";
    std::filesystem::create_directory(sub);
    const auto file = sub / "app.log";
    const auto moved = dir / "app.log.1";
    QVSimpleLogTarget target(file.wstring());
    std::string kept = logOne(target, L"before");
    std::filesystem::rename(file, moved);
    looks.reachable = false;
    counter.advance(kLookEvery);
    kept += logOne(target, L"while refused");
    looks.reachable = true;
    std::filesystem::remove(sub);
    counter.advance(kLookEvery);
    kept += logOne(target, L"while the directory is gone");
    EXPECT_EQ(readFile(moved), kept);
    std::filesystem::create_directory(sub);
    counter.advance(kLookEvery);
    const std::string after = logOne(target, L"after");
    target.sync();
    EXPECT_EQ(readFile(file), after);
    EXPECT_EQ(readFile(moved), kept);
}

TEST(LogFile, ThePathIsLookedAtAtMostOncePerIntervalHoweverManyBatchesEnd) {
    FakeCounter counter;
    CountedLooks looks;
    TempDir dir;
    QVSimpleLogTarget target((dir / "busy.log").wstring());
    // A second of the counter in 10,000 batches, one every 100 microseconds: a write each.
    for (int k = 0; k < 10000; ++k) {
        counter.advance(100);
        (void)logOne(target, L"m");
    }
    EXPECT_EQ(looks.looks, 1'000'000 / kLookEvery);
}

}  // namespace
