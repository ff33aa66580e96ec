// The logger core: the calls it makes for each event, the queue, what a failing write leaves
// behind, and a close that must not wait for the core's lock.
#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace Nordvane::Quorvel;
using Logging::EventStamp;
using Logging::QVLoggableEvent;
using Logging::QVLoggerBase;
using Logging::QVSimpleEvent;

// Records every call as text, its own end too; can be told to throw at the n-th string value.
class RecordingFormatter : public IO::QVKeyValueFormatter {
public:
    // Keeps only a reference to `calls`, and the destructor still appends to it, so the vector
    // must outlive the formatter.
    explicit RecordingFormatter(std::vector<std::wstring>& calls) : calls_(calls) {}
    ~RecordingFormatter() override { calls_.emplace_back(L"destroyed"); }
    RecordingFormatter(const RecordingFormatter&) = delete;
    RecordingFormatter& operator=(const RecordingFormatter&) = delete;
    // Counts down by one at each string value, and the value that finds it at 0 throws. Starting
    // from -1 it moves away from 0, so nothing throws unless a test sets it.
    int throwAtString = -1;

    void writeBlob(std::wstring_view key, const void*, std::uint64_t) override {
        add(L"blob ", key);
    }
    void writeInt32(std::wstring_view key, std::int32_t) override { add(L"int32 ", key); }
    void writeDouble(std::wstring_view key, double) override { add(L"double ", key); }
    void writeString(std::wstring_view key, std::wstring_view value) override {
        // The decrement happens even when the check throws, leaving -1, so one setting causes one
        // failure and a later flush can succeed. Throwing before `add` keeps the failed value out
        // of the list.
        if (throwAtString-- == 0) {
            throw std::runtime_error("write failed");
        }
        add(L"string ", key, L"=", value);
    }
    void writeBool(std::wstring_view key, bool) override { add(L"bool ", key); }
    void writeInt64(std::wstring_view key, std::int64_t) override { add(L"int64 ", key); }
    void writeRaw(std::wstring_view text) override { add(L"raw ", text); }
    void beginRecord(std::wstring_view typeName) override { add(L"begin ", typeName); }
    // The brackets make an empty text visible: the list then holds "end []".
    void endRecord(std::wstring_view text) override { add(L"end [", text, L"]"); }

private:
    template <typename... Pieces>
    void add(const Pieces&... pieces) {
        std::wstring call;
        (call.append(pieces), ...);
        calls_.push_back(std::move(call));
    }
    std::vector<std::wstring>& calls_;
};

// The hooks write to the same list as the formatter, so a test can check their order relative to
// the formatter's calls and not just that they ran.
class HookedCore : public QVLoggerBase {
public:
    HookedCore(std::unique_ptr<RecordingFormatter> formatter, std::vector<std::wstring>& calls)
        : QVLoggerBase(std::move(formatter)), calls_(calls) {}
    void beforeWrite(QVLoggableEvent*) override { calls_.emplace_back(L"before"); }
    void afterWrite(QVLoggableEvent*) override { calls_.emplace_back(L"after"); }

private:
    std::vector<std::wstring>& calls_;
};

// A fixed time with no fraction and a fixed thread number give each record a text known in
// advance.
std::unique_ptr<QVSimpleEvent> event(const wchar_t* message) {
    const boost::posix_time::ptime time(boost::gregorian::date(2024, 3, 5));
    return std::make_unique<QVSimpleEvent>(message, EventStamp(time, 9));
}

struct CoreFixture : ::testing::Test {
    // Declared before `core` so that it is destroyed after it: destroying the core destroys the
    // formatter, which appends its last entry here.
    std::vector<std::wstring> calls;
    // Borrowed from the core, which owns the formatter; it dangles once the core has let the
    // formatter go, as closing does.
    RecordingFormatter* formatter = nullptr;
    std::unique_ptr<HookedCore> core;

    void SetUp() override {
        auto owned = std::make_unique<RecordingFormatter>(calls);
        // The pointer has to be taken before the move, which leaves `owned` null.
        formatter = owned.get();
        core = std::make_unique<HookedCore>(std::move(owned), calls);
    }
    // The full sequence for one event made by `event()`: hook, record start, three string values,
    // record end, hook. A test that writes several events joins several of these.
    std::vector<std::wstring> recordOf(const wchar_t* message) const {
        return {L"before",
                L"begin SimpleEvent",
                L"string timestamp=2024-03-05T00:00:00",
                L"string threadId=9",
                std::wstring(L"string message=") + message,
                L"end []",
                L"after"};
    }
};

TEST_F(CoreFixture, FlushWritesEachEventOnceOldestFirstThenEmptiesTheQueue) {
    core->addEvent(event(L"one"));
    core->addEvent(event(L"two"));
    core->flush();
    auto expected = recordOf(L"one");
    const auto second = recordOf(L"two");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(calls, expected);

    calls.clear();
    core->flush();  // empty queue: no hook, no formatter call
    EXPECT_TRUE(calls.empty());
}

TEST_F(CoreFixture, AFailedWriteEndsTheLineUnlocksAndWritesNoEventTwice) {
    core->addEvent(event(L"one"));
    core->addEvent(event(L"two"));
    // Each event writes three strings, so the first event uses up 4, 3 and 2, the second event's
    // timestamp uses 1, and its thread id finds 0.
    formatter->throwAtString = 4;  // the thread id of the second event
    EXPECT_THROW(core->flush(), std::runtime_error);
    auto expected = recordOf(L"one");
    // The record already begun is still ended, so the next one starts on a new line, but the
    // "after" hook does not run for an event that failed.
    expected.insert(expected.end(), {L"before", L"begin SimpleEvent",
                                     L"string timestamp=2024-03-05T00:00:00", L"end []"});
    EXPECT_EQ(calls, expected);

    calls.clear();
    core->addEvent(event(L"three"));  // would deadlock if the mutex stayed locked
    core->flush();
    expected.clear();
    // The first event left the queue once it was written. The second stayed at the front, so it is
    // written again from its beginning, ahead of the newer one.
    for (const wchar_t* message : {L"two", L"three"}) {
        const auto record = recordOf(message);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(calls, expected);
}

// Stops inside its first write, with the core's mutex held, until released; a later write
// goes straight on.
class HeldCore : public HookedCore {
public:
    using HookedCore::HookedCore;
    // Runs inside flush(), so blocking here keeps the core's mutex held for as long as the test
    // wants. The inner scope gives up this class's own mutex before the base hook records its
    // entry.
    void beforeWrite(QVLoggableEvent* event) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!inside_) {
                inside_ = true;
                changed_.notify_all();
                // Waiting gives up `mutex_` but not the core's mutex, so release() can get in. The
                // predicate also covers a release that comes before the wait begins.
                changed_.wait(lock, [this] { return released_; });
            }
        }
        HookedCore::beforeWrite(event);
    }
    // `inside_` is never reset, so this returns at once after the first write has begun.
    void waitUntilInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Stays true for good, and must be set under the mutex: otherwise the change could
            // fall between the waiter's check and its sleep, and the notification would be lost.
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool released_ = false;
};

TEST_F(CoreFixture, CloseIfUnlockedLeavesAHeldCoreOpenAndClosesAFreeOne) {
    HeldCore held(std::make_unique<RecordingFormatter>(calls), calls);
    held.addEvent(event(L"one"));
    // `calls` has no lock of its own. The writer thread is the only one to touch it until join(),
    // after which this thread may read it.
    std::thread writer([&held] { held.flush(); });
    held.waitUntilInside();
    // Were this call to wait for the mutex, the test would hang, since release() comes only after
    // it.
    held.closeIfUnlocked();  // returns at once: the writer holds the mutex
    held.release();
    writer.join();
    EXPECT_EQ(calls, recordOf(L"one")) << "the held core was closed";

    calls.clear();
    std::shared_ptr<QVLoggableEvent> two(event(L"two"));
    ASSERT_TRUE(held.offerEvent(two)) << "the held core refuses events";
    // The event is only queued at this point, so its record in the list shows that closing writes
    // what is waiting before it destroys the formatter. The hook does not stop this time, because
    // `inside_` is already true.
    held.closeIfUnlocked();
    auto expected = recordOf(L"two");
    expected.emplace_back(L"destroyed");
    EXPECT_EQ(calls, expected) << "the free core was not closed as close() closes";

    std::shared_ptr<QVLoggableEvent> three(event(L"three"));
    EXPECT_FALSE(held.offerEvent(three));
    EXPECT_NE(three, nullptr) << "a refused event stays with the caller";
}

TEST(LoggerCore, EventsListTheKeysTheyWrite) {
    std::vector<std::wstring> calls;
    RecordingFormatter formatter(calls);
    const auto e = event(L"m");
    // Called without a core, so there are no hooks and no begin or end entries, just one call for
    // each key.
    e->writeTo(formatter);
    const std::vector<std::wstring> keys = e->keys();
    ASSERT_EQ(keys, (std::vector<std::wstring>{L"timestamp", L"threadId", L"message"}));
    // Guards the indexing below, which would run past the end if fewer values than keys were
    // written.
    ASSERT_EQ(calls.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "string threadId=9" passes for the key "threadId".
        EXPECT_EQ(calls[i].rfind(L"string " + keys[i] + L"=", 0), 0u) << i;
    }
    EXPECT_EQ(e->typeName(), L"SimpleEvent");
}

}  // namespace
