// Where an event writes its named values; the sink alone decides how they look.
#pragma once

#include <cstdint>
#include <string>

namespace Nordvane::Quorvel::IO {

class QVKeyValueSink {
public:
    virtual ~QVKeyValueSink() = default;
    // The bytes at `data` are never read: a blob is shown by its size and address.
    virtual void writeBlob(const std::wstring& key, const void* data, std::uint64_t size) = 0;
    virtual void writeInt32(const std::wstring& key, std::int32_t value) = 0;
    virtual void writeDouble(const std::wstring& key, double value) = 0;
    virtual void writeString(const std::wstring& key, const std::wstring& value) = 0;
    virtual void writeBool(const std::wstring& key, bool value) = 0;
    virtual void writeInt64(const std::wstring& key, std::int64_t value) = 0;
    // Text written unchanged, without a key.
    virtual void writeRaw(const std::wstring& text) = 0;

protected:
    QVKeyValueSink() = default;
    QVKeyValueSink(const QVKeyValueSink&) = default;
    QVKeyValueSink& operator=(const QVKeyValueSink&) = default;
};

// A sink that groups values into records: beginRecord, any number of values, endRecord.
class QVKeyValueFormatter : public QVKeyValueSink {
public:
    virtual void beginRecord(const std::wstring& typeName) = 0;
    // `text` is for formatters that close a record with something of their own.
    virtual void endRecord(const std::wstring& text) = 0;
};

}  // namespace Nordvane::Quorvel::IO
