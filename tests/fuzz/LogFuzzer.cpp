// Fuzzes the log with arbitrary wide text and debug flags, and checks every byte it writes.
//
// The input is a series of operations, each:
//   control byte  bit 0: debugOnly; bit 1: the debug switch, set just before the call;
//                 bit 2: 0 the immediate log, 1 the deferred log;
//                 bits 3-4: bytes per character: 0 one (0..FF), 1 two (little-endian),
//                 2 or 3 four (little-endian, any 32-bit value, negative ones included)
//   length byte   the number of characters that follow (cut short by the end of the input)
//   characters
// A QVString made from wide text stops at its first NUL, so the characters are split at
// each NUL and every piece, empty ones included, is added as a message of its own.
//
// Each input gets a fresh immediate and a fresh deferred log on the same two files, which
// their constructors empty. After both are destroyed each file must hold exactly the
// records of the messages accepted into its log, in call order, and nothing else.
#include <NdvnQvCommon/QVString.h>
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/QVLog.h>

#include "support/TestFiles.h"
#include "text/Utf8.h"

#include <filesystem>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Config::QVDebugConfig;
using Nordvane::Quorvel::Utility::Log::QVLog;

[[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "log fuzzer: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// The directory of this process's two log files, removed when the process exits normally.
const NdvnQvTest::TempDir& logDirectory() {
    static const NdvnQvTest::TempDir directory;
    return directory;
}

// What the file must hold for one message: its UTF-8 bytes, with U+FFFD for each wide value
// that is no character.
std::string expectedBytes(const wchar_t* text, std::size_t length) {
    return Nordvane::Quorvel::Text::wideToUtf8(std::wstring(text, length));
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    bool empty() const { return at_ == end_; }
    std::uint8_t byte() { return *at_++; }
    // One character of `width` bytes, or false when fewer are left.
    bool character(unsigned width, wchar_t& out) {
        if (static_cast<std::size_t>(end_ - at_) < width) {
            at_ = end_;
            return false;
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(at_[i]) << (8 * i);
        }
        at_ += width;
        std::int32_t signedValue = 0;
        // wchar_t is a signed 32-bit type here: the top bit gives the negative values.
        std::memcpy(&signedValue, &value, sizeof signedValue);
        out = static_cast<wchar_t>(signedValue);
        return true;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// Reads one file record by record, each against the bytes its message must have.
class RecordReader {
public:
    RecordReader(std::string text, const char* name) : text_(std::move(text)), name_(name) {}

    void expectRecord(const std::string& message, std::size_t index) {
        const std::size_t start = at_;
        take("event=\"SimpleEvent\", timestamp=\"", index);
        timestamp(index);
        take("\", threadId=\"", index);
        threadId(index);
        take("\", message=\"", index);
        take(message, index);
        take("\"\n", index);
        // Only a line feed in the message may split a record over several lines.
        if (message.find('\n') == std::string::npos && text_.find('\n', start) != at_ - 1) {
            where("record is not one line", index);
        }
    }

    void expectEnd() const {
        if (at_ != text_.size()) {
            fail("bytes after the last expected record", std::string(name_) + " at offset " +
                                                             std::to_string(at_) + ": " +
                                                             text_.substr(at_, 80));
        }
    }

private:
    [[noreturn]] void where(const char* what, std::size_t index) const {
        fail(what, std::string(name_) + ", record " + std::to_string(index) + ", offset " +
                       std::to_string(at_) + ", found: " + text_.substr(at_, 80));
    }

    void take(const std::string& literal, std::size_t index) {
        if (text_.compare(at_, literal.size(), literal) != 0) {
            where(("expected \"" + literal.substr(0, 80) + "\"").c_str(), index);
        }
        at_ += literal.size();
    }

    bool digit(std::size_t offset) const {
        return at_ + offset < text_.size() && text_[at_ + offset] >= '0' &&
               text_[at_ + offset] <= '9';
    }

    // YYYY-MM-DDTHH:MM:SS, then "." and six digits only when the microseconds are not zero.
    void timestamp(std::size_t index) {
        static const char shape[] = "dddd-dd-ddTdd:dd:dd";
        constexpr std::size_t shapeLength = sizeof shape - 1;
        for (std::size_t i = 0; i < shapeLength; ++i) {
            const bool ok =
                shape[i] == 'd' ? digit(i) : at_ + i < text_.size() && text_[at_ + i] == shape[i];
            if (!ok) {
                where("malformed timestamp", index);
            }
        }
        const auto number = [&](std::size_t offset) {
            return (text_[at_ + offset] - '0') * 10 + (text_[at_ + offset + 1] - '0');
        };
        const int month = number(5), day = number(8), hour = number(11), minute = number(14),
                  second = number(17);
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
            second > 60) {
            where("timestamp out of range", index);
        }
        at_ += shapeLength;
        if (at_ < text_.size() && text_[at_] == '.') {
            for (std::size_t i = 1; i <= 6; ++i) {
                if (!digit(i)) {
                    where("malformed fraction of a second", index);
                }
            }
            if (text_.compare(at_, 7, ".000000") == 0) {
                where("fraction written for zero microseconds", index);
            }
            at_ += 7;
        }
    }

    // Decimal, an unsigned 32-bit number, the same for every record: one thread makes them all.
    void threadId(std::size_t index) {
        std::size_t length = 0;
        while (digit(length)) {
            ++length;
        }
        if (length == 0 || length > 10 || (length > 1 && text_[at_] == '0') ||
            std::stoull(text_.substr(at_, length)) > UINT32_MAX) {
            where("malformed thread id", index);
        }
        static std::string first;
        const std::string id = text_.substr(at_, length);
        if (first.empty()) {
            first = id;
        } else if (id != first) {
            where("thread id differs from the first record's", index);
        }
        at_ += length;
    }

    std::string text_;
    const char* name_;
    std::size_t at_ = 0;
};

void check(const std::filesystem::path& file, const std::vector<std::string>& messages,
           const char* name) {
    RecordReader reader(NdvnQvTest::readFile(file), name);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        reader.expectRecord(messages[i], i);
    }
    reader.expectEnd();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    logDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path immediateFile = logDirectory() / "immediate.log";
    const std::filesystem::path deferredFile = logDirectory() / "deferred.log";
    std::vector<std::string> expected[2];  // [0] immediate, [1] deferred
    {
        QVLog logs[2] = {QVLog(QVString(immediateFile.wstring().c_str()), true),
                         QVLog(QVString(deferredFile.wstring().c_str()), false)};
        Input input(data, size);
        std::vector<wchar_t> text;
        while (!input.empty()) {
            const std::uint8_t control = input.byte();
            const bool debugOnly = (control & 1u) != 0;
            const bool debugAllowed = (control & 2u) != 0;
            const unsigned which = (control >> 2) & 1u;
            const unsigned widthCode = (control >> 3) & 3u;
            const unsigned width = widthCode == 0 ? 1 : widthCode == 1 ? 2 : 4;
            const std::size_t length = input.empty() ? 0 : input.byte();

            text.clear();
            wchar_t c = 0;
            while (text.size() < length && input.character(width, c)) {
                text.push_back(c);
            }
            text.push_back(L'\0');

            // Every NUL ends one message; the last piece ends at the terminator.
            for (std::size_t start = 0; start < text.size();) {
                std::size_t end = start;
                while (text[end] != L'\0') {
                    ++end;
                }
                QVDebugConfig::setCanPrintDebugLog(debugAllowed);
                logs[which].addMessage(QVString(text.data() + start), debugOnly);
                if (end > start && (!debugOnly || debugAllowed)) {
                    expected[which].push_back(expectedBytes(text.data() + start, end - start));
                }
                start = end + 1;
            }
        }
        // A deferred log writes nothing while it lives.
        if (std::filesystem::file_size(deferredFile) != 0) {
            fail("the deferred log wrote before it was destroyed");
        }
    }
    check(immediateFile, expected[0], "immediate log");
    check(deferredFile, expected[1], "deferred log");
    return 0;
}
