// spdlog: the synchronous file logger, and the asynchronous one beside the deferred rows,
// both writing the same line as NdvnQvDevTools.
#include "BenchSupport.h"
#include "SpdlogLine.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace NdvnQvBench {

namespace {

std::shared_ptr<spdlog::sinks::basic_file_sink_mt> lineSink(const char* name) {
    return spdlogLineSink(runFile(name).string());
}

class SyncLogger {
public:
    using ThreadScope = NoThreadScope;
    static constexpr const char* kFile = "spdlog-sync.log";

    void log() { logger_->info(std::string_view(kMessage)); }
    WrittenFile finish() {
        logger_->flush();
        logger_.reset();
        return {runFile(kFile)};
    }

private:
    std::shared_ptr<spdlog::logger> logger_ =
        std::make_shared<spdlog::logger>("sync", lineSink(kFile));
};

// Slots in the asynchronous logger's queue: as many as a run's messages, so that, like the
// deferred log's queue, it takes every message of the run without making the caller wait.
std::size_t queueSlots = spdlog::details::default_async_q_size;

// One worker thread, as spdlog's default; callers would wait if the queue were full.
class AsyncLogger {
public:
    using ThreadScope = NoThreadScope;
    static constexpr const char* kFile = "spdlog-async.log";

    void log() { logger_->info(std::string_view(kMessage)); }
    WrittenFile finish() {
        // The pool's destructor lets the worker write out the queue before it joins it.
        logger_.reset();
        pool_.reset();
        return {runFile(kFile)};
    }

private:
    std::shared_ptr<spdlog::details::thread_pool> pool_ =
        std::make_shared<spdlog::details::thread_pool>(queueSlots, 1);
    std::shared_ptr<spdlog::async_logger> logger_ = std::make_shared<spdlog::async_logger>(
        "async", lineSink(kFile), pool_, spdlog::async_overflow_policy::block);
};

}  // namespace

void registerSpdlogRows(const Options& options) {
    registerLogRow(kSpdlogRow, runLogRow<SyncLogger>);
    const std::int64_t queued = options.queuedPerRun();
    queueSlots = static_cast<std::size_t>(queued);
    registerLogRow("spdlog/async, caller", runLogRow<AsyncLogger>, queued);
    registerEndToEndRow(kSpdlogRow, runEndToEndRow<SyncLogger>, queued);
    registerEndToEndRow("spdlog/async", runEndToEndRow<AsyncLogger>, queued);
}

}  // namespace NdvnQvBench
