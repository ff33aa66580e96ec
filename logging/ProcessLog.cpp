// The process-wide log: the static members of QVLog and the slot they share.
#include "logging/ProcessLog.h"

#include <NdvnQvDevTools/QVLog.h>

#include "logging/QVLogImpl.h"
#include "platform/ModuleUnload.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Nordvane::Quorvel::Logging {
namespace {

using Utility::Log::QVLog;
using Utility::Log::QVLogImpl;

// The installed log. Lifetime: empty when the library is loaded; the first getLogFile,
// initializeLogFile or setGlobalLog installs a log. setGlobalLog replaces it: the old log
// is closed (its pending messages written, its file closed) but its object is kept, chained
// from lastReplaced, because other threads may still hold it; a message that reaches it is
// passed on to the log installed now. The teardown closes the installed log the same way
// and leaves it installed, so that a later call neither reaches a freed object nor opens
// the file anew: its messages are dropped. The objects are freed when the library is
// unloaded from a process that goes on; when the process ends they stay, since its other
// threads may still be logging.
//
// Readers load globalLog and tornDown without a lock; everything else holds installMutex,
// so concurrent first uses create exactly one log. All of it is constant-initialized, and
// made before the teardown is armed, so it is destroyed after the teardown (with mingw
// std::mutex has a destructor of its own; with glibc nothing here has one).
std::atomic<QVLog*> globalLog{nullptr};
std::atomic<bool> tornDown{false};
std::mutex installMutex;
QVLog* lastReplaced = nullptr;  // guarded by installMutex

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
// so no other thread can log into it before the banner. After the teardown the log
// installed instead has no file and is closed, so it drops every message. If anything
// fails, nothing is installed.
QVLog* installNewLocked(const Common::QVString& directory) {
    std::unique_ptr<QVLog> created;
    if (tornDown.load(std::memory_order_relaxed)) {
        created = std::make_unique<QVLog>(Common::QVString(), true);  // an empty path opens nothing
        QVLogImpl::of(*created).logger->close();
    } else {
        armProcessLogTeardown();
        created =
            std::make_unique<QVLog>(Common::QVString(processLogPath(directory).c_str()), true);
        writeBanner(*created);
    }
    QVLog* log = created.release();
    globalLog.store(log, std::memory_order_release);
    return log;
}

// Closes a log that leaves the slot and keeps it until the library is unloaded.
void keepReplacedLocked(QVLog& log) noexcept {
    QVLogImpl& impl = QVLogImpl::of(log);
    impl.logger->close();
    impl.replaced = true;
    impl.previousReplaced = lastReplaced;
    lastReplaced = &log;
}

}  // namespace

QVLog* successorOfClosedLog() noexcept {
    return tornDown.load(std::memory_order_acquire) ? nullptr
                                                    : globalLog.load(std::memory_order_acquire);
}

void tearDownProcessLog() noexcept {
    try {
        // Where the system has already ended the other threads, a lock still held belongs to
        // a thread that ended inside it and will never be let go: waiting for it would hang
        // the process's exit, so what that lock guards is left as it is.
        const bool othersEnded = Platform::otherThreadsEndedBeforeTeardown();
        std::unique_lock<std::mutex> lock(installMutex, std::defer_lock);
        if (othersEnded) {
            if (!lock.try_lock()) {
                return;
            }
        } else {
            lock.lock();
        }
        tornDown.store(true, std::memory_order_release);
        QVLog* installed = globalLog.load(std::memory_order_acquire);
        if (installed != nullptr) {
            QVLoggerBase& logger = *QVLogImpl::of(*installed).logger;
            if (othersEnded) {
                logger.closeIfUnlocked();
            } else {
                logger.close();
            }
        }
        if (!Platform::moduleUnloadedBeforeProcessEnds()) {
            return;
        }
        // The library's code is going away, so no caller can reach these objects any more.
        globalLog.store(nullptr, std::memory_order_release);
        const std::unique_ptr<QVLog> last(installed);
        while (lastReplaced != nullptr) {
            const std::unique_ptr<QVLog> replaced(lastReplaced);
            lastReplaced = QVLogImpl::of(*replaced).previousReplaced;
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): a mutex that cannot be locked: nothing to do
    }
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
    // Under the lock also when a log is installed, so that the banner's three lines go to
    // one log even while setGlobalLog replaces it.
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
    const std::lock_guard<std::mutex> lock(installMutex);
    // Installing the installed log, or one already replaced, changes nothing.
    if (log == globalLog.load(std::memory_order_relaxed) || QVLogImpl::of(*log).replaced) {
        return;
    }
    if (Logging::tornDown.load(std::memory_order_relaxed)) {
        Logging::keepReplacedLocked(*log);  // nothing is written after the teardown
        return;
    }
    Logging::armProcessLogTeardown();
    if (QVLog* previous = globalLog.exchange(log, std::memory_order_acq_rel)) {
        // Its pending messages are in its file, and the file closed, before this returns.
        Logging::keepReplacedLocked(*previous);
    }
}

}  // namespace Nordvane::Quorvel::Utility::Log
