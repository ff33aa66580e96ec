// Where an event writes its named values; the sink alone decides how they look.
#pragma once

#include <cstdint>
#include <string_view>

#include "logging/PendingWrite.h"

namespace Nordvane::Quorvel::IO {

// Keys and text are views, so writing a record makes no string of its own: records already
// queued can be written when no memory is left.
class QVKeyValueSink {
public:
    virtual ~QVKeyValueSink() = default;
    // The bytes at `data` are never read: a blob is shown by its size and address.
    virtual void writeBlob(std::wstring_view key, const void* data, std::uint64_t size) = 0;
    virtual void writeInt32(std::wstring_view key, std::int32_t value) = 0;
    virtual void writeDouble(std::wstring_view key, double value) = 0;
    virtual void writeString(std::wstring_view key, std::wstring_view value) = 0;
    virtual void writeBool(std::wstring_view key, bool value) = 0;
    virtual void writeInt64(std::wstring_view key, std::int64_t value) = 0;
    // Text written unchanged, without a key.
    virtual void writeRaw(std::wstring_view text) = 0;

protected:
    QVKeyValueSink() = default;
    QVKeyValueSink(const QVKeyValueSink&) = default;
    QVKeyValueSink& operator=(const QVKeyValueSink&) = default;
};

// A sink that groups values into records: beginRecord, any number of values, endRecord.
class QVKeyValueFormatter : public QVKeyValueSink {
public:
    virtual void beginRecord(std::wstring_view typeName) = 0;
    // `text` is for formatters that close a record with something of their own.
    virtual void endRecord(std::wstring_view text) = 0;
    // Appends a whole record whose bytes the caller made before the core's lock, in the
    // form this formatter writes (a formatter that takes such records says how they are
    // made); false, with nothing appended, from a formatter that takes none.
    virtual bool appendRecord(std::string_view bytes) noexcept {
        (void)bytes;
        return false;
    }
    // The core has written every record it had queued for now: a formatter that holds
    // records in buffers hands them to the system if they are due, perhaps through a write
    // for the core to complete once its lock is free, and says when the batch's callers may
    // return. One without buffers has written them all.
    virtual Logging::BatchEnd endBatch() noexcept { return {}; }
    // Hands whatever the formatter holds in buffers to the system now, so that a copy of
    // the process made next starts with nothing of it. Formatters without buffers do nothing.
    virtual void sync() {}
};

}  // namespace Nordvane::Quorvel::IO
