// The log file in operation: how its target opens it, what a reader that follows it sees,
// and a rotation by copy and truncation.
#include "logging/QVSimpleLogTarget.h"
#include "logging/RecordBuffer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using NdvnQvTest::onDisk;
using NdvnQvTest::readFile;
using NdvnQvTest::TempDir;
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

}  // namespace
