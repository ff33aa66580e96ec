// The event of one log message: the base's stamp fields, then the message.
#include "logging/QVSimpleEvent.h"

namespace Nordvane::Quorvel::Logging {
namespace {

// Lengths known when compiled, as the base's keys.
constexpr std::wstring_view kTypeName = L"SimpleEvent";
constexpr std::wstring_view kMessageKey = L"message";

}  // namespace

QVSimpleEvent::QVSimpleEvent(std::wstring_view message) : message_(message) {}

QVSimpleEvent::QVSimpleEvent(std::wstring_view message, EventStamp stamp)
    : QVLoggableEvent(stamp), message_(message) {}

QVSimpleEvent::~QVSimpleEvent() = default;

std::wstring_view QVSimpleEvent::typeName() const { return kTypeName; }

std::vector<std::wstring> QVSimpleEvent::keys() const {
    std::vector<std::wstring> names = QVLoggableEvent::keys();
    names.emplace_back(kMessageKey);
    return names;
}

void QVSimpleEvent::writeTo(IO::QVKeyValueSink& sink) const {
    QVLoggableEvent::writeTo(sink);
    sink.writeString(kMessageKey, message_);
}

bool QVSimpleEvent::writeRecordTo(IO::QVKeyValueFormatter& formatter) const {
    return formatter.writeMessageRecord(stamp(), message_);
}

}  // namespace Nordvane::Quorvel::Logging
