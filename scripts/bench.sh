#!/bin/sh
# Builds the benchmark in Release with every peer, runs it once side by side (medians of three
# repetitions, the slowest beside them) and prints the table of ratios.
#   scripts/bench.sh [--update-readme] [Google Benchmark flags...]
# --update-readme also writes the table, the machine it ran on and the chart
# (docs/benchmark.png, from the run's JSON) into docs/benchmark.md, and six of the table's rows
# with the machine and the chart into README.md. Later flags override the defaults, e.g.
# --benchmark_repetitions=5 or --benchmark_filter=spdlog.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --bench

update_readme=""
if [ "${1:-}" = "--update-readme" ]; then
    update_readme=yes
    shift
fi

build=build/bench-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNDVNQV_BUILD_BENCHMARKS=ON \
    -DNDVNQV_BENCH_REQUIRE_PEERS=ON -DNDVNQV_BUILD_TESTS=OFF -DNDVNQV_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ndvnqv_bench

# The program fails when a row does; the pipe would hide that, so its status goes by a file.
status="$build/status"
echo 0 >"$status"
{
    "$build/bench/ndvnqv_bench" --benchmark_repetitions=3 \
        --benchmark_out="$build/results.json" --benchmark_out_format=json "$@" ||
        echo "$?" >"$status"
} | tee "$build/report.txt"
[ "$(cat "$status")" = 0 ] || { echo "a benchmark row failed" >&2; exit 1; }

if [ -n "$update_readme" ]; then
    # Debian's interpreter, where python3-matplotlib is installed.
    /usr/bin/python3 bench/report.py --json "$build/results.json" --report "$build/report.txt" \
        --compiler "$build/CMakeCache.txt" --page docs/benchmark.md --readme README.md \
        --chart docs/benchmark.png
fi
