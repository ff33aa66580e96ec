// Everything that can be logged: stamped at construction, written through a key/value sink.
#pragma once

#include "logging/EventStamp.h"
#include "logging/QVKeyValueSink.h"

#include <string>
#include <string_view>
#include <vector>

namespace Nordvane::Quorvel::Logging {

// Events never change after construction, so writing one twice gives the same text, and
// any thread may write it.
class QVLoggableEvent {
public:
    virtual ~QVLoggableEvent();
    // A view of text that lives as long as the program, so writing needs no copy of it.
    virtual std::wstring_view typeName() const = 0;
    // The keys that writeTo writes, in the same order.
    virtual std::vector<std::wstring> keys() const;
    virtual void writeTo(IO::QVKeyValueSink& sink) const;
    // Writes the event's whole record in one step where the event can make it ahead and the
    // formatter takes whole records (appendRecord); false, with nothing written, otherwise:
    // then the record is written through beginRecord, writeTo and endRecord.
    virtual bool writeRecordTo(IO::QVKeyValueFormatter& formatter) const;

    QVLoggableEvent(const QVLoggableEvent&) = delete;
    QVLoggableEvent& operator=(const QVLoggableEvent&) = delete;

protected:
    QVLoggableEvent();  // stamps the event now, on this thread
    explicit QVLoggableEvent(EventStamp stamp);

    const EventStamp& stamp() const noexcept { return stamp_; }

private:
    // Inside the event rather than a block of its own: one allocation fewer per message.
    const EventStamp stamp_;
};

}  // namespace Nordvane::Quorvel::Logging
