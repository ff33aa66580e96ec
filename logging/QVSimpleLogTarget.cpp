// The log file target: key/value records as lines of text.
#include "logging/QVSimpleLogTarget.h"

#include "logging/Utf8Codecvt.h"

#include <cxxabi.h>

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace Nordvane::Quorvel::Logging {
namespace {

// Room for the string values of ordinary records: longer ones go to the stream in pieces.
constexpr std::size_t kJoinedCapacity = 1024;

constexpr std::wstring_view kEventOpen = L"event=\"";
constexpr std::wstring_view kQuote = L"\"";
constexpr std::wstring_view kReplacement = L"\uFFFD";
constexpr std::wstring_view kLineFeed = L"\n";

// The put area of a stream buffer, through the protected members that every stream buffer
// has; a pointer to a base's protected member may be formed in a derived class.
struct PutArea : std::wstreambuf {
    static wchar_t* next(std::wstreambuf& buffer) { return (buffer.*&PutArea::pptr)(); }
    static wchar_t* end(std::wstreambuf& buffer) { return (buffer.*&PutArea::epptr)(); }
    static void advance(std::wstreambuf& buffer, int count) { (buffer.*&PutArea::pbump)(count); }
};

}  // namespace

QVSimpleLogTarget::QVSimpleLogTarget(const std::wstring& path) {
    joined_.resize(kJoinedCapacity);
    // The file is UTF-8 whatever the process's locale; numbers keep that locale's format.
    stream_ = Platform::openLogFileStream(path, withUtf8Conversion(std::locale()));
}

QVSimpleLogTarget::~QVSimpleLogTarget() {
    // Closing writes what is still buffered. The standard file buffer may throw from
    // close even with an empty exception mask; a destructor must not pass that on.
    try {
        stream_->close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a failed close is silent by design
    }
}

void QVSimpleLogTarget::writeBlob(std::wstring_view key, const void* data, std::uint64_t size) {
    auto& out = *stream_;
    out << L',' << key << L"=BLOB(" << size << L" bytes at 0x";
    // The address always has the 64-bit pointer form: 16 upper-case hexadecimal digits.
    const auto flags = out.flags();
    const wchar_t fill = out.fill();
    out << std::hex << std::uppercase << std::setfill(L'0') << std::setw(16)
        << reinterpret_cast<std::uintptr_t>(data);
    out.flags(flags);
    out.fill(fill);
    out << std::dec << L')';
}

void QVSimpleLogTarget::writeInt32(std::wstring_view key, std::int32_t value) {
    *stream_ << L',' << key << L'=' << value;
}

void QVSimpleLogTarget::writeDouble(std::wstring_view key, double value) {
    *stream_ << L',' << key << L'=';
    stream_->precision(10);
    *stream_ << value;
}

void QVSimpleLogTarget::writeString(std::wstring_view key, std::wstring_view value) {
    constexpr std::wstring_view kOpen = L", ";
    constexpr std::wstring_view kEquals = L"=\"";
    const std::size_t size =
        kOpen.size() + key.size() + kEquals.size() + value.size() + kQuote.size();
    if (size > joined_.size()) {
        writeRaw(kOpen);
        writeRaw(key);
        writeRaw(kEquals);
        writeRaw(value);
        writeRaw(kQuote);
        return;
    }
    // One copy each, written out so that the fixed pieces, of known length, need no call.
    wchar_t* at = std::copy(kOpen.begin(), kOpen.end(), joined_.data());
    at = std::copy(key.begin(), key.end(), at);
    at = std::copy(kEquals.begin(), kEquals.end(), at);
    at = std::copy(value.begin(), value.end(), at);
    std::copy(kQuote.begin(), kQuote.end(), at);
    writeRaw(std::wstring_view(joined_.data(), size));
}

void QVSimpleLogTarget::writeBool(std::wstring_view key, bool value) {
    *stream_ << L',' << key << L'=' << std::boolalpha << value << std::noboolalpha;
}

void QVSimpleLogTarget::writeInt64(std::wstring_view key, std::int64_t value) {
    *stream_ << L',' << key << L'=' << value;
}

void QVSimpleLogTarget::writeRaw(std::wstring_view text) {
    // The one wide value that equals the stream's end-of-file mark (-1 with 32-bit wchar_t,
    // U+FFFF with 16-bit) is dropped by the stream buffer whenever it meets a full buffer,
    // so it is written as U+FFFD instead, wherever it falls.
    using Traits = std::char_traits<wchar_t>;
    constexpr wchar_t kEndOfFile = Traits::to_char_type(Traits::eof());
    std::size_t start = 0;
    for (std::size_t mark = text.find(kEndOfFile); mark != std::wstring_view::npos;
         mark = text.find(kEndOfFile, start)) {
        put(text.substr(start, mark - start));
        put(kReplacement);
        start = mark + 1;
    }
    put(text.substr(start));
}

void QVSimpleLogTarget::beginRecord(std::wstring_view typeName) {
    put(kEventOpen);
    put(typeName);
    put(kQuote);
}

void QVSimpleLogTarget::put(std::wstring_view text) {
    std::wostream& out = *stream_;
    if (out.width() != 0 || out.tie() != nullptr || (out.flags() & std::ios_base::unitbuf) != 0) {
        out << text;  // padding, a tied stream or flushing after each insertion: its own path
        return;
    }
    // What the insertion does: a stream that has failed takes nothing and is marked failed;
    // text the buffer does not take whole, or an exception from it, makes the stream bad.
    // The exception mask stays empty, so setting the state never throws.
    if (!out.good()) {
        out.setstate(std::ios_base::failbit);
        return;
    }
    std::wstreambuf& buffer = *out.rdbuf();
    wchar_t* const next = PutArea::next(buffer);
    if (text.size() <= static_cast<std::size_t>(PutArea::end(buffer) - next)) {
        // Room in the buffer: copied there, as the buffer's own sputn would.
        std::copy(text.begin(), text.end(), next);
        PutArea::advance(buffer, static_cast<int>(text.size()));
        return;
    }
    const auto size = static_cast<std::streamsize>(text.size());
    try {
        if (buffer.sputn(text.data(), size) != size) {
            out.setstate(std::ios_base::badbit);
        }
    } catch (const abi::__forced_unwind&) {
        out.setstate(std::ios_base::badbit);  // a cancelled thread still unwinds
        throw;
    } catch (...) {
        out.setstate(std::ios_base::badbit);
    }
}

void QVSimpleLogTarget::endRecord(std::wstring_view /*text*/) { writeRaw(kLineFeed); }

void QVSimpleLogTarget::sync() { stream_->flush(); }

}  // namespace Nordvane::Quorvel::Logging
