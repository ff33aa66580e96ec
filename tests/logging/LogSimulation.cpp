// The log's simulation: real logs over the system layer's seams, checked against a model.
#include "logging/LogSimulation.h"

#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/QVLog.h>

#include "logging/EventMemory.h"
#include "logging/LogFileWriter.h"
#include "logging/QVSimpleLogTarget.h"
#include "logging/RecordBuffer.h"
#include "platform/LogFile.h"
#include "platform/Memory.h"
#include "support/FakeCounter.h"
#include "support/TestFiles.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace NdvnQvTest {
namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Logging::LogFileWriter;
using Nordvane::Quorvel::Logging::QVSimpleLogTarget;
using Nordvane::Quorvel::Logging::RecordBuffer;
using Nordvane::Quorvel::Utility::Log::QVLog;
namespace EventMemory = Nordvane::Quorvel::Logging::EventMemory;
namespace Platform = Nordvane::Quorvel::Platform;

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// The file: what its writes took, each write's outcome drawn from the choices.
class FakeFile final : public Platform::WriteSource {
public:
    FakeFile(Choices& choices, bool mayRefuse) : choices_(choices), mayRefuse_(mayRefuse) {
        Platform::replaceWritesForTesting(this);
    }
    ~FakeFile() override { Platform::replaceWritesForTesting(nullptr); }
    FakeFile(const FakeFile&) = delete;
    FakeFile& operator=(const FakeFile&) = delete;

    Platform::WriteOutcome write(const char* data, std::size_t size) noexcept override {
        using Kind = Platform::WriteOutcome::Kind;
        if (refused_) {
            return {Kind::kRefused, 0};  // a file that refused once never takes more
        }
        waitIfHeld();
        const std::uint32_t outcome = choices_.below(16);
        if (outcome == 10 || outcome == 11) {
            const std::size_t taken = 1 + choices_.below(static_cast<std::uint32_t>(size));
            take(data, taken);
            return {Kind::kTook, taken};
        }
        if (outcome == 12 || outcome == 13) {
            return {Kind::kInterrupted, 0};
        }
        if (outcome == 14 && mayRefuse_) {
            refused_ = true;
            return {Kind::kRefused, 0};
        }
        take(data, size);
        return {Kind::kTook, size};
    }

    // The next write waits inside, having taken nothing, until release(); its thread holds
    // whatever the log holds while it writes.
    void holdNextWrite() {
        const std::lock_guard<std::mutex> lock(holdMutex_);
        holdArmed_ = true;
    }
    // Whether `thread` waits in a write now. While one does, no write takes anything, so the
    // text may be read from another thread.
    bool holds(std::thread::id thread) {
        const std::lock_guard<std::mutex> lock(holdMutex_);
        return holding_ && holder_ == thread;
    }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(holdMutex_);
            holdArmed_ = false;
            holding_ = false;
        }
        holdChanged_.notify_all();
    }

    bool refused() const { return refused_; }
    // The file's text with each line end as a line feed: no message here holds a carriage
    // return, so every one in the file is part of a line end, a last one left by a cut write
    // included.
    const std::string& text() const { return text_; }

private:
    void waitIfHeld() {
        std::unique_lock<std::mutex> lock(holdMutex_);
        if (holdArmed_) {
            holdArmed_ = false;
            holding_ = true;
            holder_ = std::this_thread::get_id();
            holdChanged_.wait(lock, [this] { return !holding_; });
        }
    }

    void take(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != '\r') {
                text_ += data[i];
            }
        }
    }

    Choices& choices_;
    const bool mayRefuse_;
    bool refused_ = false;
    std::string text_;
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    bool holdArmed_ = false;  // guarded by holdMutex_
    bool holding_ = false;    // guarded by holdMutex_
    std::thread::id holder_;  // guarded by holdMutex_
};

// The system's slabs, or none while the choices say so.
class FakeSlabs final : public Platform::SlabSource {
public:
    FakeSlabs() { Platform::replaceSlabSourceForTesting(this); }
    ~FakeSlabs() override { Platform::replaceSlabSourceForTesting(nullptr); }
    FakeSlabs(const FakeSlabs&) = delete;
    FakeSlabs& operator=(const FakeSlabs&) = delete;

    void refuseNext(std::uint32_t slabs) { refusing_ = slabs; }

    void* allocateSlab() noexcept override {
        if (refusing_ > 0) {
            --refusing_;
            return nullptr;
        }
        return Platform::allocateSystemSlab();
    }
    void freeSlab(void* slab) noexcept override { Platform::freeSystemSlab(slab); }

private:
    std::uint32_t refusing_ = 0;
};

// The fixed bytes of a record around its message, with the shortest stamp and thread id: the
// least a record of a message can be.
constexpr std::size_t kLeastRecordBytes =
    sizeof("event=\"SimpleEvent\", timestamp=\"") - 1 + sizeof("2024-01-01T00:00:00") - 1 +
    sizeof("\", threadId=\"") - 1 + 1 + sizeof("\", message=\"") - 1 + sizeof("\"\n") - 1;

// Message lengths about the buffer's edges: its put area of 4,096 units, 64 KiB of bytes in
// characters of one to four bytes, the longest record made before the lock, and beyond.
std::size_t drawLength(Choices& choices) {
    constexpr std::size_t kPutArea = 4096;
    constexpr std::size_t kMadeAhead =
        QVSimpleLogTarget::MessageRecord::kCapacity - kLeastRecordBytes;
    constexpr std::array<std::size_t, 12> kEdges = {kMadeAhead,
                                                    kMadeAhead / 2,
                                                    kMadeAhead / 3,
                                                    kMadeAhead / 4,
                                                    kPutArea,
                                                    2 * kPutArea,
                                                    17 * kPutArea,
                                                    70'000,
                                                    RecordBuffer::kCapacity,
                                                    RecordBuffer::kCapacity / 2,
                                                    RecordBuffer::kCapacity / 3,
                                                    RecordBuffer::kCapacity / 4};
    switch (choices.below(6)) {
    case 0:
    case 1:
        return choices.below(64);
    case 2:
        return choices.below(1024);
    case 3:
    case 4: {
        const std::size_t edge = kEdges[choices.below(kEdges.size())];
        return edge + choices.below(17) - 8;
    }
    default:
        return choices.below(300'001);
    }
}

// One character, or a value that is no character, as wide units.
void appendCharacter(Choices& choices, std::wstring& text) {
    switch (choices.below(8)) {
    case 0:
        text += static_cast<wchar_t>(0xE9);  // two bytes
        break;
    case 1:
        text += static_cast<wchar_t>(0x20AC);  // three bytes
        break;
    case 2:  // four bytes: a surrogate pair where wide text is UTF-16
        if constexpr (kWideIsUtf16) {
            text += static_cast<wchar_t>(0xD83D);
            text += static_cast<wchar_t>(0xDE00);
        } else {
            text += static_cast<wchar_t>(0x1F600);
        }
        break;
    case 3:
        text += static_cast<wchar_t>(0xD83D);  // a high surrogate alone
        break;
    case 4:
        text += static_cast<wchar_t>(0xDE00);  // a low surrogate alone
        break;
    default:
        text += static_cast<wchar_t>(L'a' + choices.below(26));
        break;
    }
}

// Runs of one kind of character, their lengths such that a character often meets an edge.
std::wstring drawText(Choices& choices) {
    const std::size_t length = drawLength(choices);
    std::wstring text;
    text.reserve(length + 2);
    constexpr std::array<std::uint32_t, 6> kRuns = {1, 3, 64, 4093, 4095, 4096};
    while (text.size() < length) {
        const std::uint32_t run = kRuns[choices.below(kRuns.size())] + choices.below(3);
        const std::size_t start = text.size();
        std::wstring one;
        appendCharacter(choices, one);
        while (text.size() - start < run && text.size() < length) {
            text += one;
        }
        if (choices.exhausted()) {
            text.resize(std::min(text.size(), length));
            break;
        }
    }
    return text;
}

// A piece of a record: the bytes its start may have had by the time a write stopped.
bool isRecordPrefix(const std::string& piece, const std::string& message) {
    const std::string head = "event=\"SimpleEvent\", timestamp=\"";
    if (piece.size() <= head.size()) {
        return head.compare(0, piece.size(), piece) == 0;
    }
    if (piece.compare(0, head.size(), head) != 0) {
        return false;
    }
    const std::string messageKey = "\", message=\"";
    const std::size_t key = piece.find(messageKey);
    if (key == std::string::npos) {
        return piece.size() < head.size() + 64;  // still in the stamp or the thread id
    }
    const std::string rest = piece.substr(key + messageKey.size());
    const std::string tail = message + "\"";
    return rest.size() <= tail.size() && tail.compare(0, rest.size(), rest) == 0;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

class Session {
public:
    Session(Choices& choices, const std::filesystem::path& file)
        : choices_(choices),
          immediate_(choices.below(2) == 0),
          file_(choices, choices.below(4) == 0),
          log_(std::make_unique<QVLog>(QVString(file.wstring().c_str()), immediate_)) {
        const EventMemory::Census census = EventMemory::census();
        slabsBefore_ = census.slabs - census.cached;
    }

    // One operation; what went wrong, if anything.
    std::string step() {
        const std::uint32_t operation = choices_.below(13);
        if (operation <= 5) {
            return addMessage(false);
        }
        if (operation <= 7) {
            return addMessage(true);
        }
        if (operation == 8) {
            slabs_.refuseNext(1 + choices_.below(4));
        } else if (operation == 9) {
            // Longer than it takes to earn a spare write: the log is idle.
            counter_.advance(1000 * LogFileWriter::kSpareWriteEveryMicroseconds);
            idle_ = true;
        } else if (operation == 10) {
            counter_.advance(choices_.below(LogFileWriter::kSpareWriteEveryMicroseconds));
        } else if (operation == 12) {
            return logWhileAWriteIsHeld();
        } else {
            // More messages at once than the file has writes to spare: the log at full speed.
            for (std::int64_t i = 0; i <= LogFileWriter::kSpareWrites; ++i) {
                if (std::string fault = addMessage(false); !fault.empty()) {
                    return fault;
                }
            }
        }
        return {};
    }

    // Ends the session: the log is destroyed and its file checked whole.
    std::string close() {
        log_.reset();
        return checkFile(true);
    }

    std::size_t messages() const { return expected_.size(); }

private:
    std::string addMessage(bool onThreadThatEnds) {
        const std::wstring text = drawText(choices_);
        const bool wasIdle = std::exchange(idle_, false);
        std::exception_ptr failure;
        const auto add = [&] {
            try {
                log_->addMessage(QVString(text.c_str()), false);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        if (onThreadThatEnds) {
            std::thread(add).join();
            ++fromEndedThreads_;
        } else {
            add();
        }
        if (failure) {
            // The heap always has memory here, so no message may be refused.
            return "a message of " + std::to_string(text.size()) +
                   " units was refused while operator new had memory";
        }
        if (!text.empty()) {
            expected_.push_back(Nordvane::Quorvel::Text::wideToUtf8(text));
        }
        std::string fault = checkFile(false);
        if (fault.empty() && immediate_ && wasIdle && !file_.refused() && !text.empty() &&
            written_ != expected_.size()) {
            fault =
                "a message added to an idle log is not in the file: " + std::to_string(written_) +
                " of " + std::to_string(expected_.size()) + " records there";
        }
        if (fault.empty() && !immediate_ && onThreadThatEnds) {
            fault = checkSlabs();
        }
        return fault;
    }

    // Several threads in turn, one message each, while the first write any of them makes is
    // held inside the file: each that returns meanwhile must leave the bound kept, the held
    // write's records counted as unwritten. One that does not return soon, and is not the one
    // held, waits for the held write: it is then released. The texts are drawn before the
    // threads run, which draw nothing but the outcomes of their writes, one at a time.
    std::string logWhileAWriteIsHeld() {
        const std::uint32_t count = 2 + choices_.below(24);
        if (!immediate_) {
            return {};
        }
        // The log is busy from here on, not idle, whatever came before.
        idle_ = false;
        // First the file's spare writes used up by short messages, none of them due by its
        // length, so that records gather before a write: the log is no longer idle.
        idle_ = false;
        for (std::int64_t i = 0; i <= LogFileWriter::kSpareWrites; ++i) {
            const std::string text = "spare " + std::to_string(i);
            log_->addMessage(QVString(text.c_str()), false);
            expected_.push_back(text);
        }
        std::vector<std::wstring> texts;
        texts.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            texts.push_back(drawText(choices_));
        }
        file_.holdNextWrite();
        std::vector<std::thread> threads;
        std::vector<std::future<bool>> calls;
        threads.reserve(count);
        calls.reserve(count);
        const auto releaseAll = [&] {
            file_.release();
            for (std::thread& thread : threads) {
                thread.join();
            }
            threads.clear();
            for (std::future<bool>& call : calls) {
                if (!call.get()) {
                    return false;
                }
            }
            calls.clear();
            return true;
        };
        std::string fault;
        std::size_t heldRecord = kNone;  // the record of the call whose write is held
        for (const std::wstring& text : texts) {
            auto returned = std::make_shared<std::promise<bool>>();
            calls.push_back(returned->get_future());
            threads.emplace_back([this, &text, returned] {
                try {
                    log_->addMessage(QVString(text.c_str()), false);
                    returned->set_value(true);
                } catch (...) {
                    returned->set_value(false);
                }
            });
            if (!text.empty()) {
                expected_.push_back(Nordvane::Quorvel::Text::wideToUtf8(text));
            }
            const std::thread::id id = threads.back().get_id();
            if (calls.back().wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                if (file_.holds(id)) {
                    // This call's write is the one held: the next call goes on.
                    heldRecord = text.empty() ? kNone : expected_.size() - 1;
                    continue;
                }
                // Waits for the held write, or is only slow.
                if (!releaseAll()) {
                    return "a message was refused";
                }
                heldRecord = kNone;
            }
            // Returned, with a write held in another thread or none under way: nothing writes.
            fault = checkFile(false, heldRecord);
            if (!fault.empty()) {
                break;
            }
        }
        if (!releaseAll() && fault.empty()) {
            fault = "a message was refused";
        }
        return fault.empty() ? checkFile(false) : fault;
    }

    // The file against the model; at the end, the whole of it.
    // `notReturned`, if any, is the record of a call still under way, which the bound does
    // not count.
    std::string checkFile(bool atEnd, std::size_t notReturned = kNone) {
        const std::string& text = file_.text();
        if (!immediate_ && !atEnd) {
            return text.empty() ? std::string() : "a deferred log wrote before it was destroyed";
        }
        // The file only grows: the whole records checked before stay as they were.
        std::size_t at = checkedBytes_;
        while (true) {
            const std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                break;
            }
            if (written_ == expected_.size()) {
                return "the file holds more records than were added";
            }
            const auto record = parseRecord(text.substr(at, end - at));
            if (!record) {
                return "record " + std::to_string(written_) + " is not a whole record: " +
                       text.substr(at, std::min<std::size_t>(end - at, 120));
            }
            if (record->message != expected_[written_]) {
                return "record " + std::to_string(written_) + " holds " +
                       std::to_string(record->message.size()) + " bytes of message, not its " +
                       std::to_string(expected_[written_].size());
            }
            ++written_;
            at = end + 1;
            checkedBytes_ = at;
        }
        const std::string piece = text.substr(at);
        if (!piece.empty()) {
            if (written_ == expected_.size() || !isRecordPrefix(piece, expected_[written_])) {
                return "the file ends in bytes that start no record added";
            }
            // Cut by a refused write, or the written pieces of a record longer than the buffer.
            const bool longRecord =
                expected_[written_].size() + kLeastRecordBytes > RecordBuffer::kCapacity;
            if (!file_.refused() && !(longRecord && !atEnd)) {
                return "the file ends inside record " + std::to_string(written_);
            }
        }
        if (file_.refused()) {
            return {};  // what the file took before it refused is all it gets
        }
        if (atEnd && written_ != expected_.size()) {
            return "only " + std::to_string(written_) + " of " + std::to_string(expected_.size()) +
                   " records are in the file";
        }
        std::size_t held = 0;
        for (std::size_t i = written_; i < expected_.size(); ++i) {
            held += i == notReturned ? 0 : expected_[i].size() + kLeastRecordBytes;
        }
        held -= std::min(held, written_ == notReturned ? 0 : piece.size());
        if (immediate_ && held > LogFileWriter::kHeldAtMost) {
            return "the immediate log holds at least " + std::to_string(held) +
                   " bytes of records unwritten";
        }
        return {};
    }

    // The pool's slabs in use now against the messages the deferred log holds.
    std::string checkSlabs() const {
        constexpr std::size_t kBytesPerMessage = 1024;
        // The shared slab, this thread's own and one being filled.
        constexpr std::size_t kAlwaysInUse = 3;
        const EventMemory::Census census = EventMemory::census();
        const std::size_t inUse = census.slabs - census.cached;
        const std::size_t bound = slabsBefore_ + kAlwaysInUse +
                                  expected_.size() * kBytesPerMessage / Platform::kSlabBytes;
        if (inUse > bound) {
            return std::to_string(inUse - slabsBefore_) + " slabs hold the " +
                   std::to_string(expected_.size()) + " queued messages (" +
                   std::to_string(fromEndedThreads_) + " from threads that ended)";
        }
        return {};
    }

    Choices& choices_;
    const bool immediate_;
    FakeCounter counter_;
    FakeSlabs slabs_;
    FakeFile file_;
    std::unique_ptr<QVLog> log_;
    std::vector<std::string> expected_;  // the UTF-8 of each message accepted, in order
    std::size_t written_ = 0;            // whole records in the file at the last check
    std::size_t checkedBytes_ = 0;       // their bytes
    std::size_t slabsBefore_ = 0;
    std::size_t fromEndedThreads_ = 0;
    bool idle_ = false;
};

}  // namespace

std::string simulateLog(Choices& choices, const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / "simulated.log";
    for (int session = 0; !choices.exhausted(); ++session) {
        Session running(choices, file);
        const std::uint32_t steps = 1 + choices.below(16);
        for (std::uint32_t s = 0; s < steps && !choices.exhausted(); ++s) {
            const std::string fault = running.step();
            if (!fault.empty()) {
                return "session " + std::to_string(session) + ", step " + std::to_string(s) + ": " +
                       fault;
            }
        }
        const std::string fault = running.close();
        if (!fault.empty()) {
            return "session " + std::to_string(session) + ", at its end (" +
                   std::to_string(running.messages()) + " messages): " + fault;
        }
    }
    return {};
}

}  // namespace NdvnQvTest
