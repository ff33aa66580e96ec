// The event of one log message.
#pragma once

#include "logging/EventMemory.h"
#include "logging/QVLoggableEvent.h"

#include <string_view>

namespace Nordvane::Quorvel::Logging {

class QVSimpleEvent final : public QVLoggableEvent {
public:
    // Stamps the event now, then copies the message.
    explicit QVSimpleEvent(std::wstring_view message);
    QVSimpleEvent(std::wstring_view message, EventStamp stamp);
    ~QVSimpleEvent() override;

    std::wstring_view typeName() const override;  // "SimpleEvent"
    std::vector<std::wstring> keys() const override;
    void writeTo(IO::QVKeyValueSink& sink) const override;
    bool writeRecordTo(IO::QVKeyValueFormatter& formatter) const override;

private:
    const EventText message_;
};

}  // namespace Nordvane::Quorvel::Logging
