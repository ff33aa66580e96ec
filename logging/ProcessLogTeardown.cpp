// When the process-wide log is torn down: installing the first log arms the teardown, which
// the runtime then runs when the library is unloaded or the process exits normally.
//
// Armed at first use, not at load: a library loaded with the program registers its load-time
// statics before the loader registers its own exit hook, so at exit they would run only
// inside the loader's finalization of the library, where an exit (other threads may still
// log: the logs must be kept) looks like an unload (the logs are freed). Armed once the
// program runs, the teardown is on the exit list after that hook and runs before it; at an
// unload it runs from the library's own finalization.
#include "logging/ProcessLog.h"

namespace Nordvane::Quorvel::Logging {
namespace {

struct ProcessLogTeardown {
    ProcessLogTeardown() = default;
    ProcessLogTeardown(const ProcessLogTeardown&) = delete;
    ProcessLogTeardown& operator=(const ProcessLogTeardown&) = delete;
    ~ProcessLogTeardown() { tearDownProcessLog(); }
};

}  // namespace

void armProcessLogTeardown() noexcept { static const ProcessLogTeardown teardown; }

}  // namespace Nordvane::Quorvel::Logging
