// Writes one message and uses nothing else of the library.
#include <NdvnQvDevTools/QVLog.h>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace Nordvane::Quorvel;
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_only <log file>\n");
        return 2;
    }
    Utility::Log::QVLog log(Common::QVString(argv[1]), true);
    log.addMessage(L"from the log-only consumer", false);
    return 0;
}
