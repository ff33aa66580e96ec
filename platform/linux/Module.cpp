// Module start and stop on Linux. Loading runs static initialization, whose one effect is to
// register the destructor below with the runtime's exit list; unloading the library
// (dlclose) or a normal process exit runs it. There are no thread attach notifications to
// turn off on this system.
#include "logging/ProcessLog.h"

namespace Nordvane::Quorvel::Platform {
namespace {

struct ModuleLifetime {
    ModuleLifetime() = default;
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
    ~ModuleLifetime() { Logging::tearDownProcessLog(); }
};

const ModuleLifetime moduleLifetime;

}  // namespace
}  // namespace Nordvane::Quorvel::Platform
