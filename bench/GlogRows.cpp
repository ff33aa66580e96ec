// glog to its log file, with a line prefix that gives the same line as NdvnQvDevTools.
#include "BenchSupport.h"

#include <glog/logging.h>

#include <filesystem>

#include <cstdio>
#include <ostream>

namespace NdvnQvBench {

namespace {

// glog writes the prefix, a space, then the message text.
void linePrefix(std::ostream& out, const google::LogMessageInfo& info, void* /*unused*/) {
    char prefix[128];
    const int length = std::snprintf(
        prefix, sizeof prefix,
        R"(event="SimpleEvent", timestamp="%04d-%02d-%02dT%02d:%02d:%02d.%06d", threadId="%d",)",
        info.time.year() + 1900, info.time.month() + 1, info.time.day(), info.time.hour(),
        info.time.min(), info.time.sec(), info.time.usec(), info.thread_id);
    out.write(prefix, length);
}

// glog's log file lives as long as the process, so each run checks what it appended.
const std::filesystem::path& glogFile() {
    static const std::filesystem::path file = [] {
        std::filesystem::path path = runFile("glog.log");
        FLAGS_log_utc_time = true;
        FLAGS_timestamp_in_logfile_name = false;
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        google::InitGoogleLogging("ndvnqv_bench", linePrefix, nullptr);
        google::SetLogDestination(google::GLOG_INFO, path.string().c_str());
        // The file and its header are made with the first message, before any run.
        LOG(INFO) << "message=\"" << kMessage << '"';
        google::FlushLogFiles(google::GLOG_INFO);
        return path;
    }();
    return file;
}

class FileLog {
public:
    using ThreadScope = NoThreadScope;

    FileLog() {
        google::FlushLogFiles(google::GLOG_INFO);
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(file_.path, missing);
        file_.offset = missing ? 0 : size;
    }
    void log() { LOG(INFO) << "message=\"" << kMessage << '"'; }
    WrittenFile finish() {
        google::FlushLogFiles(google::GLOG_INFO);
        return file_;
    }

private:
    WrittenFile file_{glogFile(), 0, true};
};

}  // namespace

void registerGlogRows(const Options& /*options*/) {
    registerLogRow("glog/log file", runLogRow<FileLog>);
}

}  // namespace NdvnQvBench
