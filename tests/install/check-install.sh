#!/bin/sh
# Installs the build tree into a fresh prefix, then builds and runs a consumer against it twice:
# through the CMake package and through pkg-config.
# Usage: check-install.sh <build dir> <C++ compiler>
set -eu
build=$1
cxx=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for header in NdvnQvCommon/QVString.h NdvnQvConfig/QVDebugConfig.h NdvnQvDevTools/NdvnQvDevTools.h; do
    test -f "$work/prefix/include/$header" || { echo "missing include/$header"; exit 1; }
done
lib=$(dirname "$(find "$work/prefix" -name 'libNdvnQvDevTools.so.1' | head -n 1)")
for name in NdvnQvCommon NdvnQvConfig NdvnQvDevTools; do
    soname=$(readelf -d "$lib/lib$name.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    test "$soname" = "lib$name.so.1" || { echo "lib$name.so has SONAME '$soname'"; exit 1; }
done

cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" "$work/cmake.log"
grep -q 'message="from the consumer"' "$work/cmake.log"

pc_dir=$(dirname "$(find "$work/prefix" -name NdvnQvDevTools.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs NdvnQvDevTools)
# shellcheck disable=SC2086 # the flags are a list of words
"$cxx" -std=c++17 "$here/consumer/main.cpp" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH="$lib" "$work/pc-consumer" "$work/pc.log"
grep -q 'message="from the consumer"' "$work/pc.log"
echo "install tree, CMake package and pkg-config file work"
