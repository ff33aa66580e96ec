#!/bin/sh
# Builds the library and runs every test, as CI does:
#   gcc     g++, warnings as errors, all tests (benchmarks built too)
#   clang   clang++, warnings as errors, all tests (benchmarks built too)
#   asan    clang++ with AddressSanitizer + UndefinedBehaviorSanitizer, all tests
#   tsan    g++ with ThreadSanitizer, all tests
#   lint    clang-format and clang-tidy over every source (uses the clang build's compile commands)
#   fuzz    clang++ libFuzzer run over the log, bounded (runs and seconds; see tests/fuzz)
#   windows the 64-bit Windows DLLs cross-built with mingw-w64, every test run under wine
#           (scripts/test-windows.sh)
# Name stages to run only those: scripts/test.sh gcc asan
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

jobs=$(nproc 2>/dev/null || echo 2)

# stage <name> <compiler> [cmake options...]: configure, build and test one build tree.
# With only_tests set, ctest runs just the tests whose names match it.
only_tests=""
stage() {
    name=$1
    compiler=$2
    shift 2
    started=$(date +%s)
    echo "=== $name: configure and build"
    cmake -S . -B "build/ci-$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER="$compiler" -DNDVNQV_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "build/ci-$name" -j "$jobs"
    echo "=== $name: test"
    ctest --test-dir "build/ci-$name" -j "$jobs" --output-on-failure --timeout 300 \
        ${only_tests:+--tests-regex "$only_tests"}
    echo "=== $name: passed in $(( $(date +%s) - started )) s"
}

# lint: the sources are formatted as .clang-format says and pass the .clang-tidy checks.
lint() {
    started=$(date +%s)
    # clang-tidy reads the clang stage's compile commands and generated headers: build that
    # tree first, or bring an existing one up to date with the sources.
    if [ -f build/ci-clang/compile_commands.json ]; then
        cmake --build build/ci-clang -j "$jobs" >/dev/null
    else
        run clang
    fi
    sources=$(git ls-files '*.cpp' '*.h')
    echo "=== lint: clang-format"
    # shellcheck disable=SC2086 # a list of file names
    clang-format --dry-run -Werror $sources
    echo "=== lint: clang-tidy"
    report=build/ci-clang/clang-tidy.log
    # Windows-only sources need the cross compiler's headers: the windows stage checks them.
    if ! git ls-files '*.cpp' ':!:*/windows/*' | xargs -n 4 -P "$jobs" clang-tidy -p build/ci-clang --quiet \
        >"$report" 2>&1; then
        grep -v 'warnings generated' "$report" >&2
        echo "=== lint: clang-tidy found problems" >&2
        exit 1
    fi
    echo "=== lint: passed in $(( $(date +%s) - started )) s"
}

run() {
    case "$1" in
        gcc) stage gcc g++ -DNDVNQV_BUILD_BENCHMARKS=ON ;;
        clang) stage clang clang++ -DNDVNQV_BUILD_BENCHMARKS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ;;
        lint) lint ;;
        asan)
            export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
            stage asan clang++ -DNDVNQV_SANITIZE=address
            ;;
        tsan)
            export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
            stage tsan g++ -DNDVNQV_SANITIZE=thread
            ;;
        fuzz)
            only_tests=log_fuzzer
            stage fuzz clang++ -DNDVNQV_SANITIZE=fuzzer -DNDVNQV_BUILD_FUZZERS=ON
            only_tests=""
            ;;
        windows) scripts/test-windows.sh ;;
        *) echo "unknown stage: $1" >&2; exit 2 ;;
    esac
}

if [ $# -eq 0 ]; then
    set -- gcc clang lint asan tsan fuzz windows
fi
for name in "$@"; do
    run "$name"
done
echo "all stages passed: $*"
