// The log file target: each sink call laid out, into the record buffer.
#include "logging/QVSimpleLogTarget.h"

#include <iomanip>
#include <ostream>

namespace Nordvane::Quorvel::Logging {

std::wstring_view QVSimpleLogTarget::ValueText::take() noexcept {
    const std::wstring_view text(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(text_, text_ + kLongest);
    return text;
}

// The value stream takes the global locale of this moment, whose number formats it keeps.
QVSimpleLogTarget::QVSimpleLogTarget(const std::wstring& path)
    : file_(path, RecordBuffer::kBaseCapacity),
      buffer_(file_),
      layout_(buffer_),
      values_(&valueText_) {}

QVSimpleLogTarget::~QVSimpleLogTarget() = default;

template <typename Value>
std::wstring_view QVSimpleLogTarget::format(const Value& value) {
    values_ << value;
    values_.clear();  // the text taken is all there is; its room never runs out
    return valueText_.take();
}

void QVSimpleLogTarget::writeBlob(std::wstring_view key, const void* data, std::uint64_t size) {
    // Both texts side by side in the room of one: the size, then the address, which always
    // has the 64-bit pointer form, 16 upper-case hexadecimal digits.
    values_ << size;
    const std::size_t sizeLength = valueText_.length();
    const auto flags = values_.flags();
    const wchar_t fill = values_.fill();
    values_ << std::hex << std::uppercase << std::setfill(L'0') << std::setw(16)
            << reinterpret_cast<std::uintptr_t>(data);
    values_.flags(flags);
    values_.fill(fill);
    values_.clear();
    const std::wstring_view both = valueText_.take();
    layout_.blobField(key, both.substr(0, sizeLength), both.substr(sizeLength));
}

void QVSimpleLogTarget::writeInt32(std::wstring_view key, std::int32_t value) {
    layout_.typedField(key, format(value));
}

void QVSimpleLogTarget::writeDouble(std::wstring_view key, double value) {
    values_.precision(10);
    layout_.typedField(key, format(value));
}

void QVSimpleLogTarget::writeString(std::wstring_view key, std::wstring_view value) {
    layout_.stringField(key, value);
}

void QVSimpleLogTarget::writeBool(std::wstring_view key, bool value) {
    values_ << std::boolalpha;
    const std::wstring_view text = format(value);
    values_ << std::noboolalpha;
    layout_.typedField(key, text);
}

void QVSimpleLogTarget::writeInt64(std::wstring_view key, std::int64_t value) {
    layout_.typedField(key, format(value));
}

void QVSimpleLogTarget::writeRaw(std::wstring_view text) { layout_.raw(text); }

void QVSimpleLogTarget::beginRecord(std::wstring_view typeName) { layout_.begin(typeName); }

void QVSimpleLogTarget::endRecord(std::wstring_view /*text*/) { layout_.end(); }

bool QVSimpleLogTarget::appendRecord(std::string_view bytes) noexcept {
    (void)buffer_.appendRecord(bytes);  // dropped once the file takes nothing
    return true;
}

BatchEnd QVSimpleLogTarget::endBatch() noexcept { return buffer_.endBatch(); }

void QVSimpleLogTarget::sync() { (void)buffer_.writeAll(); }

}  // namespace Nordvane::Quorvel::Logging
