// The stamped base of every event.
#include "logging/QVLoggableEvent.h"

#include <cassert>

namespace Nordvane::Quorvel::Logging {

QVLoggableEvent::QVLoggableEvent() : stamp_(std::make_unique<EventStamp>()) {}

QVLoggableEvent::QVLoggableEvent(std::unique_ptr<EventStamp> stamp) : stamp_(std::move(stamp)) {
    assert(stamp_ != nullptr);
}

QVLoggableEvent::~QVLoggableEvent() = default;

std::vector<std::wstring> QVLoggableEvent::keys() const { return {L"timestamp", L"threadId"}; }

void QVLoggableEvent::writeTo(IO::QVKeyValueSink& sink) const {
    sink.writeString(L"timestamp", stamp_->timestamp);
    sink.writeString(L"threadId", stamp_->threadId);
}

}  // namespace Nordvane::Quorvel::Logging
