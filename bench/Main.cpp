// One run of every row: NdvnQvDevTools' log beside the C++ loggers people pick instead and
// beside the floor, its timers beside the clock calls, then the table of ratios.
//   ndvnqv_bench [--smoke] [Google Benchmark flags]
// --smoke runs a few messages per row: it proves that every row runs and passes its check.
#include "BenchSupport.h"
#include "RatioReporter.h"

#include <cstring>

int main(int argc, char** argv) {
    NdvnQvBench::Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            options.smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;

    NdvnQvBench::registerQVLogRows(options);
#if NDVNQV_BENCH_SPDLOG
    NdvnQvBench::registerSpdlogRows(options);
#endif
#if NDVNQV_BENCH_BOOST_LOG
    NdvnQvBench::registerBoostLogRows(options);
#endif
#if NDVNQV_BENCH_GLOG
    NdvnQvBench::registerGlogRows(options);
#endif
    NdvnQvBench::registerFloorRows(options);
    NdvnQvBench::registerTimingRows(options);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    NdvnQvBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
