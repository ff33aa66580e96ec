// A plugin that uses the shared library, so a test can load it, call it and unload both.
#include <NdvnQvDevTools/QVLog.h>

#include "ndvnqv_module_probe_export.h"

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

extern "C" NDVNQV_MODULE_PROBE_EXPORT void probeInstallDeferredLog(const char* path) {
    QVLog::setGlobalLog(new QVLog(QVString(path), false));
    QVLog::getLogFile()->addMessage(L"pending one", false);
    QVLog::getLogFile()->addMessage(L"pending two", false);
}

extern "C" NDVNQV_MODULE_PROBE_EXPORT void probeLog(const char* text) {
    QVLog::getLogFile()->addMessage(QVString(text), false);
}
