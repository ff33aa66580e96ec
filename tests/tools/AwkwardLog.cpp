// Writes a log of awkward messages through the library's own core and file target, and
// beside it a description of every record in the order the core wrote it, for the checks
// that read the log with other tools.
//
//   ndvnqv_awkward_log LOG EXPECTED.json
//
// EXPECTED.json is a JSON array of {"event", "timestamp", "threadId", "message"} objects,
// pure ASCII: every character outside printable ASCII is a \u escape (a surrogate pair
// above U+FFFF), so the description does not depend on the log's own encoding.
#include "logging/EventStamp.h"
#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"
#include "logging/QVSimpleLogTarget.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using namespace Nordvane::Quorvel;

// One record as its event writes it.
struct WrittenRecord {
    std::wstring event;
    std::wstring timestamp;
    std::wstring threadId;
    std::wstring message;
};

// Takes the values an event writes, as the file target receives them. The events of the
// log write string values only; anything else means the record has changed shape.
class RecordingSink final : public IO::QVKeyValueSink {
public:
    explicit RecordingSink(WrittenRecord& record) : record_(record) {}

    void writeString(std::wstring_view key, std::wstring_view value) override {
        if (key == L"timestamp") {
            record_.timestamp = value;
        } else if (key == L"threadId") {
            record_.threadId = value;
        } else if (key == L"message") {
            record_.message = value;
        } else {
            throw std::logic_error("unexpected key in a record");
        }
    }
    void writeBlob(std::wstring_view /*key*/, const void* /*data*/,
                   std::uint64_t /*size*/) override {
        unexpected();
    }
    void writeInt32(std::wstring_view /*key*/, std::int32_t /*value*/) override { unexpected(); }
    void writeDouble(std::wstring_view /*key*/, double /*value*/) override { unexpected(); }
    void writeBool(std::wstring_view /*key*/, bool /*value*/) override { unexpected(); }
    void writeInt64(std::wstring_view /*key*/, std::int64_t /*value*/) override { unexpected(); }
    void writeRaw(std::wstring_view /*text*/) override { unexpected(); }

private:
    [[noreturn]] static void unexpected() {
        throw std::logic_error("a record holds a value that is not a string");
    }

    WrittenRecord& record_;
};

// The logger core over the file target, noting each event just before it is written.
class RecordingLogger final : public Logging::QVLoggerBase {
public:
    explicit RecordingLogger(const std::wstring& path)
        : QVLoggerBase(std::make_unique<Logging::QVSimpleLogTarget>(path)) {}

    // Called with the core's mutex held, which therefore guards written_ too.
    void beforeWrite(Logging::QVLoggableEvent* event) override {
        WrittenRecord record;
        record.event = event->typeName();
        RecordingSink sink(record);
        event->writeTo(sink);
        written_.push_back(std::move(record));
    }

    // Only once every writing thread has finished.
    const std::vector<WrittenRecord>& written() const { return written_; }

private:
    std::vector<WrittenRecord> written_;
};

// Adds and writes one event, as an immediate log does for each message.
void logNow(RecordingLogger& logger, std::unique_ptr<Logging::QVSimpleEvent> event) {
    logger.addEvent(std::move(event));
    logger.flush();
}

std::wstring charactersOfEveryPlane() {
    // Latin-1 (the bytes 0xFC and 0xFF among them), then one character of each plane 0 to
    // 16, assigned or private use where the plane has them.
    std::wstring text = L"caf\u00e9 na\u00efve \u00fc\u00ff \u20ac \u4e2d\u6587";
    for (char32_t plane = 0; plane <= 16; ++plane) {
        text += L' ';
        text += static_cast<wchar_t>(plane == 0 ? 0x1234 : (plane << 16) + 0x1234);
    }
    text += L" \U0001F600 \U0001D11E \U00020000 \U0010FFFD";
    return text;
}

std::wstring fourThousandCharacters() {
    const std::wstring piece = L"0123456789 \"quoted\", \u00e9\u4e2d\U0001F600\\ ";
    std::wstring text;
    while (text.size() < 4000) {
        text += piece;
    }
    text.resize(4000);
    return text;
}

// The awkward messages, each in a record with a fixed stamp.
std::vector<std::wstring> awkwardMessages() {
    return {
        L"\"starts with a quote",
        L"ends with a quote\"",
        L"a \"quoted\" word inside",
        L"\"",
        L"\", \"",
        L"\"\"\"\"",
        L"x\", threadId=\"999\", message=\"fake",
        std::wstring(L"before event=\"SimpleEvent\", timestamp=\"2024-03-05T14:07:09.123456\", ") +
            L"threadId=\"4242\", message=\"a whole record\" after",
        L"first line\nsecond line\nthird line",
        L"above an empty line\n\nbelow it",
        L"\nstarts with a line feed",
        L"ends with a line feed\n",
        L"\n",
        std::wstring(L"a continuation line follows\nevent=\"SimpleEvent\" begins it\n") +
            L"event=\"SimpleEvent\", timestamp=\"not a stamp\"",
        charactersOfEveryPlane(),
        L"tab\there",
        L"back\\slashes \\\" \\n \\\\ C:\\logs\\",
        fourThousandCharacters(),
        L"after a record stamped earlier",
    };
}

boost::posix_time::ptime fixedTime(int second, int microseconds) {
    using namespace boost::posix_time;
    return ptime(boost::gregorian::date(2024, 3, 5),
                 hours(14) + minutes(7) + seconds(second) + microsec(microseconds));
}

void writeLog(RecordingLogger& logger) {
    const std::uint32_t threads[] = {0, 1, 4242, 4294967295U};
    const auto messages = awkwardMessages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Mostly rising stamps, one on a whole second, the second to last a second earlier
        // than the one before it.
        const int second = 9 + static_cast<int>(i) - (i + 2 == messages.size() ? 2 : 0);
        const int micro = i == 3 ? 0 : (i == 5 ? 999999 : static_cast<int>(i * 7919 + 5));
        logNow(logger,
               std::make_unique<Logging::QVSimpleEvent>(
                   messages[i], Logging::EventStamp(fixedTime(second, micro), threads[i % 4])));
    }
    // Eight threads at once, each event stamped on its thread before the lock, as the log
    // does: the stamps of the file need not rise.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    std::vector<std::thread> workers;
    workers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&logger, t] {
            for (int i = 0; i < kPerThread; ++i) {
                logNow(logger, std::make_unique<Logging::QVSimpleEvent>(
                                   L"thread " + std::to_wstring(t) + L" message " +
                                   std::to_wstring(i) + L" \"q\"\nline \u00e9"));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
}

void appendJsonString(std::string& out, const std::wstring& text) {
    const auto escape = [&out](std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += "0123456789abcdef"[(unit >> shift) & 0xFU];
        }
    };
    out += '"';
    for (const wchar_t c : text) {
        // wchar_t is signed on Linux: each unit is read through the unsigned type of its size.
        const auto value =
            static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
        if (value == U'"' || value == U'\\') {
            out += '\\';
            out += static_cast<char>(value);
        } else if (value >= 0x20 && value < 0x7F) {
            out += static_cast<char>(value);
        } else if (value > 0xFFFF) {
            escape(0xD800 + ((value - 0x10000) >> 10));
            escape(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            escape(value);
        }
    }
    out += '"';
}

std::string describe(const std::vector<WrittenRecord>& records) {
    std::string out = "[\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        out += R"(  {"event": )";
        appendJsonString(out, r.event);
        out += R"(, "timestamp": )";
        appendJsonString(out, r.timestamp);
        // The thread id is decimal digits: an integer in JSON as it stands.
        out += R"(, "threadId": )" + std::string(r.threadId.begin(), r.threadId.end());
        out += R"(, "message": )";
        appendJsonString(out, r.message);
        out += i + 1 < records.size() ? "},\n" : "}\n";
    }
    return out + "]\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ndvnqv_awkward_log LOG EXPECTED.json\n";
        return 2;
    }
    try {
        std::vector<WrittenRecord> written;
        {
            RecordingLogger logger(boost::filesystem::path(argv[1]).wstring());
            writeLog(logger);
            written = logger.written();
        }  // the file is complete once the target is closed
        std::ofstream expected(argv[2], std::ios::binary);
        expected << describe(written);
        expected.close();
        if (!expected) {
            std::cerr << "cannot write " << argv[2] << '\n';
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "ndvnqv_awkward_log: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
