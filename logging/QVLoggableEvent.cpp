// The stamped base of every event.
#include "logging/QVLoggableEvent.h"

#include "logging/EventFields.h"

#include <string_view>

namespace Nordvane::Quorvel::Logging {

using EventFields::kThreadIdKey;
using EventFields::kTimestampKey;

QVLoggableEvent::QVLoggableEvent() = default;

QVLoggableEvent::QVLoggableEvent(EventStamp stamp) : stamp_(stamp) {}

QVLoggableEvent::~QVLoggableEvent() = default;

std::vector<std::wstring> QVLoggableEvent::keys() const {
    return {std::wstring(kTimestampKey), std::wstring(kThreadIdKey)};
}

void QVLoggableEvent::writeTo(IO::QVKeyValueSink& sink) const {
    // The sink takes wide text: the stamp's ASCII is widened here, on the stack.
    wchar_t timestamp[TimestampText::kLongest];
    sink.writeString(kTimestampKey, stamp_.timestamp().widen(timestamp));
    wchar_t threadId[ThreadIdText::kLongest];
    sink.writeString(kThreadIdKey, stamp_.threadId().widen(threadId));
}

bool QVLoggableEvent::writeRecordTo(IO::QVKeyValueFormatter& /*formatter*/) const { return false; }

}  // namespace Nordvane::Quorvel::Logging
