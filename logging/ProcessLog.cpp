// The process-wide log: the static members of QVLog, the state they share, and its teardown.
#include "logging/ProcessLog.h"

#include <NdvnQvDevTools/QVLog.h>

#include "logging/QVLogImpl.h"
#include "platform/ModuleUnload.h"
#include "platform/Thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Nordvane::Quorvel::Logging {
namespace {

using Utility::Log::QVLog;
using Utility::Log::QVLogImpl;

// The process-wide log's state, one object for the life of the library. Lifetime: empty when
// the library is loaded; the first getLogFile, initializeLogFile or setGlobalLog installs a
// log. setGlobalLog replaces it: the old log is closed (its pending messages written, its
// file closed) but its object is kept, chained from lastReplaced, because other threads may
// still hold it; a message that reaches it is passed on to the log installed now. The
// teardown closes the installed log the same way and leaves it installed, so that a later
// call neither reaches a freed object nor opens the file anew: its messages are dropped. The
// objects are freed when the library is unloaded from a process that goes on; when the
// process ends they stay, since its other threads may still be logging. (Its life beside the
// pool's and the live cores': logging/ModuleLifetime.cpp.)
//
// Readers load `installed` and `tornDown` without a lock; everything else holds the mutex,
// so concurrent first uses create exactly one log.
//
// The replaced logs are chained through their own records (QVLogImpl::previousReplaced)
// rather than kept in a container here: keeping a replaced log must not allocate, since by
// then setGlobalLog has installed the new log and a failure would leave the old one with no
// owner, and the teardown keeps logs too.
struct ProcessLogState {
    std::atomic<QVLog*> installed{nullptr};
    std::atomic<bool> tornDown{false};
    std::mutex mutex;
    QVLog* lastReplaced = nullptr;  // guarded by mutex
};

ProcessLogState state;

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
    // Three lines, whole, even for a caller whose thread is being cancelled: the slot's
    // mutex is held, and the log is not yet installed.
    const Platform::CancellationHeldOff heldOff;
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
    if (state.tornDown.load(std::memory_order_relaxed)) {
        created = std::make_unique<QVLog>(Common::QVString(), true);  // an empty path opens nothing
        QVLogImpl::of(*created).logger->close();
    } else {
        created =
            std::make_unique<QVLog>(Common::QVString(processLogPath(directory).c_str()), true);
        writeBanner(*created);
    }
    QVLog* log = created.release();
    state.installed.store(log, std::memory_order_release);
    return log;
}

// Closes a log that leaves the slot and keeps it until the library is unloaded.
void keepReplacedLocked(QVLog& log) noexcept {
    QVLogImpl& impl = QVLogImpl::of(log);
    impl.logger->close();
    impl.replaced = true;
    impl.previousReplaced = state.lastReplaced;
    state.lastReplaced = &log;
}

// Where a closed log passes a message on: the log installed now, or null after the teardown.
QVLog* successorOfClosedLog() noexcept {
    return state.tornDown.load(std::memory_order_acquire)
               ? nullptr
               : state.installed.load(std::memory_order_acquire);
}

}  // namespace

// Closes the installed log, if any: a deferred one writes its pending messages, then its
// file is closed. It stays installed, closed, so a later call drops its message and opens
// no file.
void tearDownProcessLog() noexcept {
    try {
        // Where the system has already ended the other threads, a lock still held belongs to
        // a thread that ended inside it and will never be let go: waiting for it would hang
        // the process's exit, so what that lock guards is left as it is.
        const bool othersEnded = Platform::otherThreadsEndedBeforeTeardown();
        std::unique_lock<std::mutex> lock(state.mutex, std::defer_lock);
        if (othersEnded) {
            if (!lock.try_lock()) {
                return;
            }
        } else {
            lock.lock();
        }
        state.tornDown.store(true, std::memory_order_release);
        QVLog* installed = state.installed.load(std::memory_order_acquire);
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
        state.installed.store(nullptr, std::memory_order_release);
        const std::unique_ptr<QVLog> last(installed);
        while (state.lastReplaced != nullptr) {
            const std::unique_ptr<QVLog> replaced(state.lastReplaced);
            state.lastReplaced = QVLogImpl::of(*replaced).previousReplaced;
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): a mutex that cannot be locked: nothing to do
    }
}

void holdProcessLogForFork() noexcept { state.mutex.lock(); }

void releaseProcessLogAfterFork() noexcept { state.mutex.unlock(); }

void passOnFromClosedLog(std::shared_ptr<QVLoggableEvent>& event) {
    for (QVLog* log = successorOfClosedLog(); log != nullptr; log = successorOfClosedLog()) {
        QVLogImpl& impl = QVLogImpl::of(*log);
        if (impl.logger->offerEvent(event, impl.writeImmediately)) {
            return;
        }
    }
}

}  // namespace Nordvane::Quorvel::Logging

namespace Nordvane::Quorvel::Utility::Log {

using Logging::state;

QVLog* QVLog::getLogFile() {
    if (QVLog* installed = state.installed.load(std::memory_order_acquire)) {
        return installed;
    }
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (QVLog* installed = state.installed.load(std::memory_order_acquire)) {
        return installed;  // another thread installed it while this one waited
    }
    return Logging::installNewLocked(Common::QVString());
}

void QVLog::initializeLogFile(const Common::QVString& directory) {
    // Under the lock also when a log is installed, so that the banner's three lines go to
    // one log even while setGlobalLog replaces it.
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (QVLog* installed = state.installed.load(std::memory_order_acquire)) {
        Logging::writeBanner(*installed);
    } else {
        Logging::installNewLocked(directory);
    }
}

void QVLog::setGlobalLog(QVLog* log) {
    if (log == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(state.mutex);
    // Installing the installed log, or one already replaced, changes nothing.
    if (log == state.installed.load(std::memory_order_relaxed) || QVLogImpl::of(*log).replaced) {
        return;
    }
    if (state.tornDown.load(std::memory_order_relaxed)) {
        Logging::keepReplacedLocked(*log);  // nothing is written after the teardown
        return;
    }
    if (QVLog* previous = state.installed.exchange(log, std::memory_order_acq_rel)) {
        // Its pending messages are in its file, and the file closed, before this returns.
        Logging::keepReplacedLocked(*previous);
    }
}

}  // namespace Nordvane::Quorvel::Utility::Log
