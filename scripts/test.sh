#!/bin/sh
# Builds the library and runs every test, as CI does: every stage of scripts/stages.txt, in
# its order (its lines give each stage's compiler and CMake options; README.md's table says
# what each proves). Name stages to run only those: scripts/test.sh gcc asan
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

jobs=$(nproc 2>/dev/null || echo 2)

# stage <name>: configure, build and test the stage's build tree.
# With only_tests set, ctest runs just the tests whose names match it.
only_tests=""
stage() {
    name=$1
    started=$(date +%s)
    echo "=== $name: configure and build"
    scripts/configure-stage.sh "$name"
    cmake --build "build/ci-$name" -j "$jobs"
    echo "=== $name: test"
    # The skipped tests' reasons are shown whether or not the run passed.
    status=0
    ctest --test-dir "build/ci-$name" -j "$jobs" --output-on-failure --timeout 300 \
        --output-log "build/ci-$name/ctest.log" \
        ${only_tests:+--tests-regex "$only_tests"} || status=$?
    scripts/skipped-tests.sh "build/ci-$name"
    [ "$status" -eq 0 ] || exit "$status"
    echo "=== $name: passed in $(( $(date +%s) - started )) s"
}

# lint: the sources are formatted as .clang-format says and pass the .clang-tidy checks
# (scripts/lint.sh). clang-tidy checks exactly what the clang and fuzz builds compile, with
# their flags: a source that a build leaves out is neither checked nor able to fail here, and
# one it builds is never left unchecked. The Windows-only sources are the windows stage's.
lint() {
    started=$(date +%s)
    scripts/lint.sh tools lint clang-format clang-tidy jq
    # clang-tidy reads the trees' compile commands and generated headers: the clang tree is
    # built (or brought up to date), the fuzz tree configured, which makes its headers.
    if [ -f build/ci-clang/compile_commands.json ]; then
        cmake --build build/ci-clang -j "$jobs" >/dev/null
    else
        run clang
    fi
    scripts/configure-stage.sh fuzz
    echo "=== lint: clang-format"
    scripts/lint.sh format
    echo "=== lint: clang-tidy"
    # Each source once, with the flags of the first tree that compiles it.
    scripts/compiled-sources.sh build/ci-clang >build/ci-clang/clang-tidy.sources
    scripts/compiled-sources.sh build/ci-fuzz | grep -vxF -f build/ci-clang/clang-tidy.sources \
        >build/ci-fuzz/clang-tidy.sources || true
    scripts/lint.sh tidy lint build/ci-clang build/ci-clang/clang-tidy.sources
    scripts/lint.sh tidy lint build/ci-fuzz build/ci-fuzz/clang-tidy.sources
    echo "=== lint: passed in $(( $(date +%s) - started )) s"
}

run() {
    case "$1" in
        gcc | clang) stage "$1" ;;
        lint) lint ;;
        asan)
            export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
            stage asan
            ;;
        tsan)
            export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
            stage tsan
            ;;
        fuzz)
            only_tests=log_fuzzer
            stage fuzz
            only_tests=""
            ;;
        windows) scripts/test-windows.sh ;;
        *) echo "unknown stage: $1" >&2; exit 2 ;;
    esac
}

if [ $# -eq 0 ]; then
    # shellcheck disable=SC2046 # the stages' names, one word each
    set -- $(awk '!/^#/ && NF { print $1 }' scripts/stages.txt)
fi
for name in "$@"; do
    run "$name"
done
echo "all stages passed: $*"
