// The time stamp of an event, taken on the thread that makes the event.
#include "logging/EventStamp.h"

#include "platform/Thread.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace Nordvane::Quorvel::Logging {

EventStamp::EventStamp()
    : EventStamp(boost::posix_time::microsec_clock::universal_time(), Platform::currentThreadId()) {}

EventStamp::EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread)
    : timestamp(boost::posix_time::to_iso_extended_wstring(utcTime)),
      threadId(std::to_wstring(thread)) {}

}  // namespace Nordvane::Quorvel::Logging
