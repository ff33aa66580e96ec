// Uses one piece of every family of the exported surface, the version among them, through the
// umbrella header.
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/NdvnQvDevTools.h>

#include <cstdio>
#include <sstream>
#include <string>

// Exits with 2 on a wrong argument count, 1 on a version mismatch or a failed check, and 0
// otherwise; the logged message itself is not checked here.
int main(int argc, char** argv) {
    using namespace Nordvane::Quorvel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer <log file> <version of the library>\n");
        return 2;
    }
    Config::QVDebugConfig::setCanPrintDebugLog(true);
    {
        Utility::Log::QVLog log(Common::QVString(argv[1]), true);
        log.addMessage(L"from the consumer", false);
    }
    Utility::Time::QVTimer timer;
    timer.start();
    // `out` must outlive the scoped timer, whose block ends before the check below reads the text
    // it left.
    std::ostringstream out;
    { Utility::Time::QVTimerScoped scoped("scoped", out, Utility::Time::MicroSec); }
    Utility::Time::QVTimerMulti multi;
    multi.mark("m");
    Utility::Debug::qvdebug(L"ignored %d", 1);
    // `timer` is never stopped, so it must still be running; `rfind` from position 0 matches only
    // a prefix.
    const bool ok = timer.isRunning() && out.str().rfind("scoped: ", 0) == 0 &&
                    Utility::Time::getTimeSinceEpochinMilliSec() > 0 &&
                    std::string(Utility::Time::currentDateTimeString().c_str()).size() == 8;
    const std::string version = std::to_string(NDVNQV_DEVTOOLS_VERSION_MAJOR) + "." +
                                std::to_string(NDVNQV_DEVTOOLS_VERSION_MINOR) + "." +
                                std::to_string(NDVNQV_DEVTOOLS_VERSION_PATCH);
    // Parts 1, 2 and 3 give "1.2.3", which must equal both the header's own string and the
    // caller's argument.
    if (version != NDVNQV_DEVTOOLS_VERSION_STRING || version != argv[2]) {
        std::fprintf(stderr, "Version.h gives %s (%s), the library is %s\n", version.c_str(),
                     NDVNQV_DEVTOOLS_VERSION_STRING, argv[2]);
        return 1;
    }
    std::puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
