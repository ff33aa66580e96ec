// The log file target: key/value records as lines of text.
#include "logging/QVSimpleLogTarget.h"

#include "logging/Utf8Codecvt.h"
#include "platform/FilePath.h"

#include <iomanip>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

QVSimpleLogTarget::QVSimpleLogTarget(const std::wstring& path)
    : stream_(std::make_unique<boost::filesystem::basic_ofstream<wchar_t>>()) {
    // The file is UTF-8 whatever the process's locale; numbers keep that locale's format.
    // The conversion is fixed before the file opens, so no byte is written any other way.
    stream_->imbue(withUtf8Conversion(std::locale()));
    stream_->open(Platform::pathFromWide(path), std::ios_base::out);
}

QVSimpleLogTarget::~QVSimpleLogTarget() {
    // Closing writes what is still buffered. The standard file buffer may throw from
    // close even with an empty exception mask; a destructor must not pass that on.
    try {
        stream_->close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a failed close is silent by design
    }
}

void QVSimpleLogTarget::writeBlob(const std::wstring& key, const void* data, std::uint64_t size) {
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

void QVSimpleLogTarget::writeInt32(const std::wstring& key, std::int32_t value) {
    *stream_ << L',' << key << L'=' << value;
}

void QVSimpleLogTarget::writeDouble(const std::wstring& key, double value) {
    *stream_ << L',' << key << L'=';
    stream_->precision(10);
    *stream_ << value;
}

void QVSimpleLogTarget::writeString(const std::wstring& key, const std::wstring& value) {
    std::wstring text;
    text.reserve(key.size() + value.size() + 5);
    text += L", ";
    text += key;
    text += L"=\"";
    text += value;
    text += L'"';
    writeRaw(text);
}

void QVSimpleLogTarget::writeBool(const std::wstring& key, bool value) {
    *stream_ << L',' << key << L'=' << std::boolalpha << value << std::noboolalpha;
}

void QVSimpleLogTarget::writeInt64(const std::wstring& key, std::int64_t value) {
    *stream_ << L',' << key << L'=' << value;
}

void QVSimpleLogTarget::writeRaw(const std::wstring& text) {
    // The one wide value that equals the stream's end-of-file mark (-1 with 32-bit wchar_t,
    // U+FFFF with 16-bit) is dropped by the stream buffer whenever it meets a full buffer,
    // so it is written as U+FFFD instead, wherever it falls.
    using Traits = std::char_traits<wchar_t>;
    constexpr wchar_t kEndOfFile = Traits::to_char_type(Traits::eof());
    const std::wstring_view rest(text);
    std::size_t start = 0;
    for (std::size_t mark = rest.find(kEndOfFile); mark != std::wstring_view::npos;
         mark = rest.find(kEndOfFile, start)) {
        *stream_ << rest.substr(start, mark - start) << L'\uFFFD';
        start = mark + 1;
    }
    *stream_ << (start == 0 ? rest : rest.substr(start));
}

void QVSimpleLogTarget::beginRecord(const std::wstring& typeName) {
    *stream_ << L"event=\"" << typeName << L'"';
}

void QVSimpleLogTarget::endRecord(const std::wstring& /*text*/) {
    writeRaw(std::wstring(1, L'\n'));
}

}  // namespace Nordvane::Quorvel::Logging
