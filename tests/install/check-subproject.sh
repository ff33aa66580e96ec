#!/bin/sh
# Builds the consumer with the library's source tree as a subproject, by add_subdirectory and
# by FetchContent (from the source tree itself, no network): it gets NdvnQv::DevTools, and
# none of the library's tests, demo, benchmarks or fuzzers, and installs nothing of the
# library's unless asked to with NDVNQV_INSTALL.
# Usage: check-subproject.sh <source dir> <C++ compiler> <CMake generator> <version>
set -eu
source=$1
cxx=$2
generator=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for how in subdirectory fetchcontent; do
    build="$work/$how"
    cmake -S "$here/consumer" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DNDVNQV_CONSUME="$how" -DNDVNQV_SOURCE_DIR="$source" >/dev/null
    cmake --build "$build" -j 4 >/dev/null
    # Every test, demo, benchmark and fuzzer target of the library is named ndvnqv_*.
    if cmake --build "$build" --target help | grep 'ndvnqv_'; then
        echo "$how: the subproject made the targets above"; exit 1
    fi
    "$build/consumer" "$work/$how.log" "$version"
    grep -q 'message="from the consumer"' "$work/$how.log"

    cmake --install "$build" --prefix "$work/$how-prefix" >/dev/null
    installed=$(cd "$work/$how-prefix" && find . ! -type d | sort | tr '\n' ' ')
    test "$installed" = "./bin/consumer ./bin/log_only " ||
        { echo "$how: installed $installed"; exit 1; }
done

# Asked to, the subproject installs its package.
cmake "$work/fetchcontent" -DNDVNQV_INSTALL=ON >/dev/null
cmake --build "$work/fetchcontent" -j 4 >/dev/null
cmake --install "$work/fetchcontent" --prefix "$work/asked" >/dev/null
for file in include/NdvnQvDevTools/Version.h lib/cmake/NdvnQvDevTools/NdvnQvDevToolsConfig.cmake; do
    test -f "$work/asked/$file" || { echo "NDVNQV_INSTALL=ON installed no $file"; exit 1; }
done
test -n "$(find "$work/asked" -name libNdvnQvDevTools.so.1)" || { echo "NDVNQV_INSTALL=ON installed no library"; exit 1; }
echo "add_subdirectory and FetchContent give NdvnQv::DevTools and nothing else"
