// The event of one log message: the base's stamp fields, then the message.
#include "logging/QVSimpleEvent.h"

#include "logging/EventFields.h"
#include "logging/RecordLayout.h"

namespace Nordvane::Quorvel::Logging {

QVSimpleEvent::QVSimpleEvent(std::wstring_view message) : message_(message) {}

QVSimpleEvent::QVSimpleEvent(std::wstring_view message, EventStamp stamp)
    : QVLoggableEvent(stamp), message_(message) {}

QVSimpleEvent::~QVSimpleEvent() = default;

std::wstring_view QVSimpleEvent::typeName() const { return EventFields::kSimpleEventType; }

std::vector<std::wstring> QVSimpleEvent::keys() const {
    std::vector<std::wstring> names = QVLoggableEvent::keys();
    names.emplace_back(EventFields::kMessageKey);
    return names;
}

void QVSimpleEvent::writeTo(IO::QVKeyValueSink& sink) const {
    QVLoggableEvent::writeTo(sink);
    sink.writeString(EventFields::kMessageKey, message_);
}

bool QVSimpleEvent::writeRecordTo(IO::QVKeyValueFormatter& formatter) const {
    // A short message's record is made whole on the stack and copied in, with no wide copy
    // of its texts on the way.
    MessageRecord record;
    return record.make(stamp(), message_) && formatter.appendRecord(record.bytes());
}

}  // namespace Nordvane::Quorvel::Logging
