// Boost.Log: a synchronous text file sink with a UTC time stamp attribute and the thread id
// as the kernel gives it, formatted into the same line as NdvnQvDevTools.
#include "BenchSupport.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/make_shared.hpp>

#include <unistd.h>

#include <ios>

namespace NdvnQvBench {

namespace {

namespace logging = boost::log;
namespace expr = boost::log::expressions;

using Sink = logging::sinks::synchronous_sink<logging::sinks::text_file_backend>;

class SyncFileSink {
public:
    static constexpr const char* kFile = "boost-log-sync.log";

    // Boost.Log's own thread id is the pthread handle in hex; the same field as the others
    // is the kernel's id, one constant attribute per thread.
    class ThreadScope {
    public:
        ThreadScope()
            : added_(logging::core::get()
                         ->add_thread_attribute("ThreadID",
                                                logging::attributes::constant<long>(::gettid()))
                         .first) {}
        ~ThreadScope() { logging::core::get()->remove_thread_attribute(added_); }
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        logging::attribute_set::iterator added_;
    };

    SyncFileSink() {
        static const bool stamped =
            logging::core::get()
                ->add_global_attribute("TimeStamp", logging::attributes::utc_clock())
                .second;
        static_cast<void>(stamped);
        sink_->set_formatter(expr::stream << "event=\"SimpleEvent\", timestamp=\""
                                          << expr::format_date_time<boost::posix_time::ptime>(
                                                 "TimeStamp", "%Y-%m-%dT%H:%M:%S.%f")
                                          << "\", threadId=\"" << expr::attr<long>("ThreadID")
                                          << "\", message=\"" << expr::smessage << '"');
        logging::core::get()->add_sink(sink_);
    }

    void log() {
        thread_local logging::sources::logger source;
        BOOST_LOG(source) << kMessage;
    }
    WrittenFile finish() {
        logging::core::get()->remove_sink(sink_);
        sink_->flush();
        sink_.reset();
        return {runFile(kFile)};
    }

private:
    boost::shared_ptr<Sink> sink_ =
        boost::make_shared<Sink>(boost::make_shared<logging::sinks::text_file_backend>(
            logging::keywords::file_name = runFile(kFile).string(),
            logging::keywords::open_mode = std::ios::out | std::ios::trunc));
};

}  // namespace

void registerBoostLogRows(const Options& /*options*/) {
    registerLogRow("Boost.Log/sync file sink", runLogRow<SyncFileSink>);
}

}  // namespace NdvnQvBench
