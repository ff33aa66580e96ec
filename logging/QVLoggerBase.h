// The logger core: a queue of pending events under one mutex, written through a formatter.
#pragma once

#include "logging/QVKeyValueSink.h"
#include "logging/QVLoggableEvent.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Nordvane::Quorvel::Logging {

// addEvent and flush may be called from any number of threads: the mutex is held while an
// event is appended and for the whole of a flush, so each event is written exactly once
// and the records of two events never interleave. The mutex is not recursive: the hooks,
// the events and the formatter must not call back into the same core.
class QVLoggerBase {
public:
    explicit QVLoggerBase(std::unique_ptr<IO::QVKeyValueFormatter> formatter);
    // Events still queued are released unwritten; then the formatter is destroyed.
    virtual ~QVLoggerBase();
    QVLoggerBase(const QVLoggerBase&) = delete;
    QVLoggerBase& operator=(const QVLoggerBase&) = delete;

    // Queues the event (never null). On failure the event is destroyed and the queue
    // is unchanged.
    virtual void addEvent(std::unique_ptr<QVLoggableEvent> event);
    // Writes every queued event, oldest first, as one record each, then empties the queue
    // and gives its storage back. If writing an event throws, the exception passes on after
    // the line of its partly written record is ended; the events written before it leave
    // the queue and it stays queued with those after it, so no event is written twice.
    virtual void flush();
    virtual IO::QVKeyValueFormatter* getFormatter();
    // Called around each event written, with the mutex held; the queue keeps ownership.
    virtual void beforeWrite(QVLoggableEvent* event);
    virtual void afterWrite(QVLoggableEvent* event);

private:
    void writeQueueLocked();

    std::unique_ptr<IO::QVKeyValueFormatter> formatter_;
    std::vector<std::shared_ptr<QVLoggableEvent>> events_;  // guarded by mutex_
    std::mutex mutex_;
};

}  // namespace Nordvane::Quorvel::Logging
