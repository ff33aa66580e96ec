// What the logs do when the process is copied by fork.
#include "logging/ForkHandling.h"

#include "logging/EventMemory.h"
#include "logging/EventStamp.h"
#include "logging/ModuleLifetime.h"
#include "logging/ProcessLog.h"
#include "logging/QVLoggerBase.h"
#include "platform/Fork.h"

#include <mutex>

namespace Nordvane::Quorvel::Logging {

// Every live core, linked through the cores themselves so that making one allocates nothing
// more. Constant-initialized with glibc (and made at load with mingw, which never forks), so
// before any log and after the process-wide log's teardown (logging/ModuleLifetime.cpp).
struct LiveCores {
    static std::mutex mutex;
    static QVLoggerBase* first;  // guarded by mutex

    static void add(QVLoggerBase& core) {
        const std::lock_guard<std::mutex> lock(mutex);
        core.nextLive_ = first;
        if (first != nullptr) {
            first->previousLive_ = &core;
        }
        first = &core;
    }

    static void remove(QVLoggerBase& core) noexcept {
        const std::lock_guard<std::mutex> lock(mutex);
        (core.previousLive_ != nullptr ? core.previousLive_->nextLive_ : first) = core.nextLive_;
        if (core.nextLive_ != nullptr) {
            core.nextLive_->previousLive_ = core.previousLive_;
        }
    }

    // Holds every core still, with its buffered text handed to the system, across the fork.
    // The process-wide log's slot first: replacing its log takes the slot, then a core.
    static void beforeFork() noexcept {
        holdProcessLogForFork();
        mutex.lock();
        for (QVLoggerBase* core = first; core != nullptr; core = core->nextLive_) {
            core->mutex_.lock();
            if (core->formatter_ != nullptr) {
                try {
                    core->formatter_->sync();
                } catch (...) {  // NOLINT(bugprone-empty-catch): a failed write stays silent
                }
            }
        }
        // Then the pool: an event released under a core's lock gives its memory back to it.
        EventMemory::beforeFork();
        // Last, and never held with another: a first use of the process's state under way.
        holdFirstUsesForFork();
    }

    static void afterForkInParent() noexcept {
        releaseFirstUsesAfterFork();
        EventMemory::afterForkInParent();
        for (QVLoggerBase* core = first; core != nullptr; core = core->nextLive_) {
            core->mutex_.unlock();
        }
        mutex.unlock();
        releaseProcessLogAfterFork();
    }

    // The events queued here are the parent's to write, and this thread is a new one.
    static void afterForkInChild() noexcept {
        releaseFirstUsesAfterFork();
        EventMemory::afterForkInChild();
        for (QVLoggerBase* core = first; core != nullptr; core = core->nextLive_) {
            QVLoggerBase::Queue().swap(core->events_);
            core->mutex_.unlock();
        }
        mutex.unlock();
        releaseProcessLogAfterFork();
        forgetOwnThreadId();
    }
};

std::mutex LiveCores::mutex;
QVLoggerBase* LiveCores::first = nullptr;

namespace {

// Registered when the library is loaded, so that no fork ever meets the registration half
// done; an unload takes the handlers away with the library.
const bool forksHandled = Platform::onFork(&LiveCores::beforeFork, &LiveCores::afterForkInParent,
                                           &LiveCores::afterForkInChild);

}  // namespace

bool handleForks() noexcept { return forksHandled; }

void addLiveCore(QVLoggerBase& core) {
    // Without the handlers a fork copies what is buffered and queued, and the child may
    // write it again; the core is made all the same.
    (void)handleForks();
    LiveCores::add(core);
}

void removeLiveCore(QVLoggerBase& core) noexcept { LiveCores::remove(core); }

}  // namespace Nordvane::Quorvel::Logging
