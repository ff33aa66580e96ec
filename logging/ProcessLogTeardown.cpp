// When the process-wide log is torn down. Loading the library runs static initialization,
// whose one effect is to register the destructor below with the runtime's exit list;
// unloading the library or a normal process exit runs it. Objects constructed earlier (the
// standard library's locale and streams among them) are destroyed after it.
#include "logging/ProcessLog.h"

namespace Nordvane::Quorvel::Logging {
namespace {

struct ProcessLogTeardown {
    ProcessLogTeardown() = default;
    ProcessLogTeardown(const ProcessLogTeardown&) = delete;
    ProcessLogTeardown& operator=(const ProcessLogTeardown&) = delete;
    ~ProcessLogTeardown() { tearDownProcessLog(); }
};

const ProcessLogTeardown processLogTeardown;

}  // namespace
}  // namespace Nordvane::Quorvel::Logging
