#!/bin/sh
# Cross-builds the 64-bit Windows DLLs with mingw-w64, runs every Windows test under wine
# through CTest (the export table and an installed-tree consumer among them), in a fresh wine
# prefix inside the build tree with no display.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --windows

jobs=$(nproc 2>/dev/null || echo 2)
build=build/ci-windows
started=$(date +%s)

echo "=== windows: configure and build"
scripts/configure-stage.sh windows  # its line in scripts/stages.txt
cmake --build "$build" -j "$jobs"

# The Windows-only sources that this build compiled pass the same clang-tidy checks as the
# rest (the lint stage's, scripts/lint.sh), with clang aimed at the cross compiler's target
# and given its C++ headers (clang finds the system's headers itself, and keeps its own
# compiler headers). clang does not know one option that g++ gets for DLLs, so it is left out
# of a copy of the compile commands.
scripts/lint.sh tools windows clang-tidy jq
echo "=== windows: clang-tidy of the Windows sources"
mkdir -p "$build/lint"
sed 's/ -fno-keep-inline-dllexport//g' "$build/compile_commands.json" \
    >"$build/lint/compile_commands.json"
scripts/compiled-sources.sh "$build" | grep '/windows/' >"$build/lint/sources"
[ -s "$build/lint/sources" ] || { echo "=== windows: the build compiled no Windows source" >&2; exit 1; }
cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
headers=$(echo | "$cxx" -x c++ -E -v - 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list/{/^ .*\/include\/c++/s/^ */--extra-arg=-isystem/p}')
# shellcheck disable=SC2086 # a list of words
scripts/lint.sh tidy windows "$build/lint" "$build/lint/sources" \
    --extra-arg-before=--target=x86_64-w64-mingw32 $headers

echo "=== windows: test under wine"
wine=$(sed -n 's/^NDVNQV_WINE:FILEPATH=//p' "$build/CMakeCache.txt")
[ -x "$wine" ] || { echo "no wine found for the tests" >&2; exit 1; }
# Wine turns the tests' wide file names into bytes through the caller's locale: a UTF-8 one
# is set here, whatever the caller's (a bare root login has none).
LC_ALL=C.UTF-8
export LC_ALL
WINEPREFIX="$PWD/$build/wine-prefix"
# Each wine server leaves a folder in TMPDIR, and finds its socket there.
TMPDIR="$PWD/$build/tmp"
WINEARCH=win64
WINEDEBUG=-all
export WINEPREFIX TMPDIR WINEARCH WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX" "$TMPDIR"
mkdir -p "$WINEPREFIX" "$TMPDIR"
# The server is started first and the prefix made before CTest, or wine's background
# processes would hold CTest's output open; it is stopped again on every way out.
trap 'wineserver -k 2>/dev/null || true' EXIT
# The prefix's start keeps its output (wine's errors included) in the build tree, and shows
# it when it fails.
boot_log="$build/wineboot.log"
{ wineserver -p && WINEDEBUG=fixme-all "$wine" wineboot; } >"$boot_log" 2>&1 || {
    status=$?
    echo "=== windows: the wine prefix did not start (exit $status); $boot_log says:" >&2
    cat "$boot_log" >&2
    exit 1
}
# The skipped tests' reasons are shown whether or not the run passed.
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 --output-log "$build/ctest.log" ||
    status=$?
scripts/skipped-tests.sh "$build"
[ "$status" -eq 0 ] || exit "$status"

# The Windows page's block as a new user copies it, held to this stage's setup
# (tests/install/check-readme.py).
echo "=== windows: the block of docs/linux-and-windows.md"
python3 tests/install/check-readme.py --source . --windows --work "$build/readme-windows"
echo "=== windows: passed in $(( $(date +%s) - started )) s"
