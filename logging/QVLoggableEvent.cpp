// The stamped base of every event.
#include "logging/QVLoggableEvent.h"

#include <string_view>

namespace Nordvane::Quorvel::Logging {
namespace {

// Views with their lengths known when compiled: a view made from a wide literal where it is
// used counts the literal's characters at every call.
constexpr std::wstring_view kTimestampKey = L"timestamp";
constexpr std::wstring_view kThreadIdKey = L"threadId";

}  // namespace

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
