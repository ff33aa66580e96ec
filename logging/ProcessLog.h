// The process-wide log as the facade's other logs see it: where a closed log passes a message.
#pragma once

#include "logging/QVLoggableEvent.h"

#include <memory>

namespace Nordvane::Quorvel::Logging {

// Offers `event`, refused by a log that the process-wide log has closed (replaced, or torn
// down), to the log installed now, and on to the one installed after it should that one be
// closed meanwhile; after the teardown it is dropped. Throws what the log's offer throws.
void passOnFromClosedLog(std::shared_ptr<QVLoggableEvent>& event);

}  // namespace Nordvane::Quorvel::Logging
