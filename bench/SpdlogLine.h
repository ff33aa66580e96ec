// spdlog's file sink made to write the same line as NdvnQvDevTools: shared by spdlog's rows
// and the instruction count.
#pragma once

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <string>

namespace NdvnQvBench {

inline std::shared_ptr<spdlog::sinks::basic_file_sink_mt> spdlogLineSink(const std::string& path) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        R"(event="SimpleEvent", timestamp="%Y-%m-%dT%H:%M:%S.%f", threadId="%t", message="%v")",
        spdlog::pattern_time_type::utc));
    return sink;
}

}  // namespace NdvnQvBench
