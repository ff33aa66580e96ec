// The process-wide log: the static members of QVLog and the slot they share.
#include "logging/ProcessLog.h"

#include <NdvnQvDevTools/QVLog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Nordvane::Quorvel::Logging {
namespace {

using Utility::Log::QVLog;

// The installed log, owned through this pointer. Lifetime: empty when the library is
// loaded; the first getLogFile, initializeLogFile or setGlobalLog installs a log; only
// setGlobalLog replaces it (destroying the old one); tearDownProcessLog destroys it at
// unload. Readers load it without a lock; installing and replacing hold installMutex, so
// concurrent first uses create exactly one log. Both are constant-initialized and have
// trivial destructors, so they are usable at teardown whatever order statics die in.
std::atomic<QVLog*> globalLog{nullptr};
std::mutex installMutex;

constexpr const wchar_t* kDefaultFileName = L"NordvaneTovix.log";

std::wstring processLogPath(const Common::QVString& directory) {
    std::wstring path;
    if (!directory.Empty()) {
        path = directory.w_str();
        const wchar_t last = path.back();
        if (last != L'\\' && last != L'/') {
            path += L'/';
        }
    }
    path += kDefaultFileName;
    return path;
}

void writeBanner(QVLog& log) {
    log.addMessage(L"==========Logging System Initialized==========", true);
    std::wstring outputLine = L"\t*Output File: \t\t\t [ ";
    outputLine += log.getOutputFile().w_str();
    outputLine += L" ]";
    log.addMessage(Common::QVString(outputLine.c_str()), true);
    log.addMessage(L"\t*Running on 64 Bit Version", true);
}

// Creates an immediate log in `directory` and installs it with its banner already written,
// so no other thread can log into it before the banner. If anything fails, nothing is
// installed.
QVLog* installNewLocked(const Common::QVString& directory) {
    auto created =
        std::make_unique<QVLog>(Common::QVString(processLogPath(directory).c_str()), true);
    writeBanner(*created);
    QVLog* log = created.release();
    globalLog.store(log, std::memory_order_release);
    return log;
}

}  // namespace

void tearDownProcessLog() noexcept {
    // QVLog's destructor lets nothing out, so neither can this.
    std::unique_ptr<QVLog> last(globalLog.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace Nordvane::Quorvel::Logging

namespace Nordvane::Quorvel::Utility::Log {

using Logging::globalLog;
using Logging::installMutex;

QVLog* QVLog::getLogFile() {
    if (QVLog* installed = globalLog.load(std::memory_order_acquire)) {
        return installed;
    }
    const std::lock_guard<std::mutex> lock(installMutex);
    if (QVLog* installed = globalLog.load(std::memory_order_acquire)) {
        return installed;  // another thread installed it while this one waited
    }
    return Logging::installNewLocked(Common::QVString());
}

void QVLog::initializeLogFile(const Common::QVString& directory) {
    // Under the lock also when a log is installed, so that setGlobalLog cannot destroy it
    // while the banner is written.
    const std::lock_guard<std::mutex> lock(installMutex);
    if (QVLog* installed = globalLog.load(std::memory_order_acquire)) {
        Logging::writeBanner(*installed);
    } else {
        Logging::installNewLocked(directory);
    }
}

void QVLog::setGlobalLog(QVLog* log) {
    if (log == nullptr) {
        return;
    }
    std::unique_ptr<QVLog> previous;
    {
        const std::lock_guard<std::mutex> lock(installMutex);
        previous.reset(globalLog.exchange(log, std::memory_order_acq_rel));
    }
    if (previous.get() == log) {
        (void)previous.release();  // installing the installed log changes nothing
    }
    // `previous` is destroyed here, outside the lock: a deferred log writes its messages.
}

}  // namespace Nordvane::Quorvel::Utility::Log
