// A plugin that uses the shared library, so a test can load it, call it and unload both.
#include <NdvnQvDevTools/QVLog.h>

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

extern "C" __attribute__((visibility("default"))) void probeInstallDeferredLog(const char* path) {
    QVLog::setGlobalLog(new QVLog(QVString(path), false));
    QVLog::getLogFile()->addMessage(L"pending one", false);
    QVLog::getLogFile()->addMessage(L"pending two", false);
}

extern "C" __attribute__((visibility("default"))) void probeLog(const char* text) {
    QVLog::getLogFile()->addMessage(QVString(text), false);
}
