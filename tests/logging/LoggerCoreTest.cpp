// The logger core: the calls it makes for each event, the queue, and what a failing
// write leaves behind.
#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <stdexcept>

namespace {

using namespace Nordvane::Quorvel;
using Logging::EventStamp;
using Logging::QVLoggableEvent;
using Logging::QVLoggerBase;
using Logging::QVSimpleEvent;

// Records every call as text; can be told to throw at the n-th string value.
class RecordingFormatter : public IO::QVKeyValueFormatter {
public:
    explicit RecordingFormatter(std::vector<std::wstring>& calls) : calls_(calls) {}
    int throwAtString = -1;

    void writeBlob(std::wstring_view key, const void*, std::uint64_t) override {
        add(L"blob ", key);
    }
    void writeInt32(std::wstring_view key, std::int32_t) override { add(L"int32 ", key); }
    void writeDouble(std::wstring_view key, double) override { add(L"double ", key); }
    void writeString(std::wstring_view key, std::wstring_view value) override {
        if (throwAtString-- == 0) {
            throw std::runtime_error("write failed");
        }
        add(L"string ", key, L"=", value);
    }
    void writeBool(std::wstring_view key, bool) override { add(L"bool ", key); }
    void writeInt64(std::wstring_view key, std::int64_t) override { add(L"int64 ", key); }
    void writeRaw(std::wstring_view text) override { add(L"raw ", text); }
    void beginRecord(std::wstring_view typeName) override { add(L"begin ", typeName); }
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

class HookedCore : public QVLoggerBase {
public:
    HookedCore(std::unique_ptr<RecordingFormatter> formatter, std::vector<std::wstring>& calls)
        : QVLoggerBase(std::move(formatter)), calls_(calls) {}
    void beforeWrite(QVLoggableEvent*) override { calls_.emplace_back(L"before"); }
    void afterWrite(QVLoggableEvent*) override { calls_.emplace_back(L"after"); }

private:
    std::vector<std::wstring>& calls_;
};

std::unique_ptr<QVSimpleEvent> event(const wchar_t* message) {
    const boost::posix_time::ptime time(boost::gregorian::date(2024, 3, 5));
    return std::make_unique<QVSimpleEvent>(message, EventStamp(time, 9));
}

struct CoreFixture : ::testing::Test {
    std::vector<std::wstring> calls;
    RecordingFormatter* formatter = nullptr;
    std::unique_ptr<HookedCore> core;

    void SetUp() override {
        auto owned = std::make_unique<RecordingFormatter>(calls);
        formatter = owned.get();
        core = std::make_unique<HookedCore>(std::move(owned), calls);
    }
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
    formatter->throwAtString = 4;  // the thread id of the second event
    EXPECT_THROW(core->flush(), std::runtime_error);
    auto expected = recordOf(L"one");
    expected.insert(expected.end(), {L"before", L"begin SimpleEvent",
                                     L"string timestamp=2024-03-05T00:00:00", L"end []"});
    EXPECT_EQ(calls, expected);

    calls.clear();
    core->addEvent(event(L"three"));  // would deadlock if the mutex stayed locked
    core->flush();
    expected.clear();
    for (const wchar_t* message : {L"two", L"three"}) {
        const auto record = recordOf(message);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(calls, expected);
}

TEST(LoggerCore, EventsListTheKeysTheyWrite) {
    std::vector<std::wstring> calls;
    RecordingFormatter formatter(calls);
    const auto e = event(L"m");
    e->writeTo(formatter);
    const std::vector<std::wstring> keys = e->keys();
    ASSERT_EQ(keys, (std::vector<std::wstring>{L"timestamp", L"threadId", L"message"}));
    ASSERT_EQ(calls.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(calls[i].rfind(L"string " + keys[i] + L"=", 0), 0u) << i;
    }
    EXPECT_EQ(e->typeName(), L"SimpleEvent");
}

}  // namespace
