// Uses one piece of every family of the exported surface through the umbrella header.
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/NdvnQvDevTools.h>

#include <cstdio>
#include <sstream>

int main(int argc, char** argv) {
    using namespace Nordvane::Quorvel;
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer <log file>\n");
        return 2;
    }
    Config::QVDebugConfig::setCanPrintDebugLog(true);
    {
        Utility::Log::QVLog log(Common::QVString(argv[1]), true);
        log.addMessage(L"from the consumer", false);
    }
    Utility::Time::QVTimer timer;
    timer.start();
    std::ostringstream out;
    { Utility::Time::QVTimerScoped scoped("scoped", out, Utility::Time::MicroSec); }
    Utility::Time::QVTimerMulti multi;
    multi.mark("m");
    Utility::Debug::qvdebug(L"ignored %d", 1);
    const bool ok = timer.isRunning() && out.str().rfind("scoped: ", 0) == 0 &&
                    Utility::Time::getTimeSinceEpochinMilliSec() > 0 &&
                    std::string(Utility::Time::currentDateTimeString().c_str()).size() == 8;
    std::puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
