#!/bin/sh
# Installs the build tree into a fresh prefix, then builds consumers against it through the
# CMake package and through pkg-config, and runs them with no environment at all: the
# installed libraries find each other by their run path.
# Usage: check-install.sh <build dir> <C++ compiler> <version>
set -eu
build=$1
cxx=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for header in NdvnQvCommon/QVString.h NdvnQvConfig/QVDebugConfig.h NdvnQvDevTools/NdvnQvDevTools.h \
    NdvnQvDevTools/Version.h; do
    test -f "$work/prefix/include/$header" || { echo "missing include/$header"; exit 1; }
done
lib=$(dirname "$(find "$work/prefix" -name 'libNdvnQvDevTools.so.1' | head -n 1)")
for name in NdvnQvCommon NdvnQvConfig NdvnQvDevTools; do
    soname=$(readelf -d "$lib/lib$name.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    test "$soname" = "lib$name.so.1" || { echo "lib$name.so has SONAME '$soname'"; exit 1; }
    runpath=$(readelf -d "$lib/lib$name.so" | sed -n 's/.*R.*PATH.*\[\(.*\)\]/\1/p')
    # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
    test "$runpath" = '$ORIGIN' || { echo "lib$name.so has run path '$runpath', not \$ORIGIN"; exit 1; }
done

cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
env -i "$work/consumer/consumer" "$work/cmake.log" "$version"
grep -q 'message="from the consumer"' "$work/cmake.log"
# The log-only program needs the product but not the debug switch's library, which the
# product must find by itself.
if needed "$work/consumer/log_only" | grep -q NdvnQvConfig; then
    echo "log_only links libNdvnQvConfig itself, so it cannot show the product finding it"; exit 1
fi
env -i "$work/consumer/log_only" "$work/log-only.log"
grep -q 'message="from the log-only consumer"' "$work/log-only.log"

pc_dir=$(dirname "$(find "$work/prefix" -name NdvnQvDevTools.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs NdvnQvDevTools)
pc_version=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion NdvnQvDevTools)
test "$pc_version" = "$version" || { echo "the pkg-config file gives version $pc_version"; exit 1; }
# shellcheck disable=SC2086 # the flags are a list of words
"$cxx" -std=c++17 "$here/consumer/main.cpp" $flags -Wl,-rpath,"$lib" -o "$work/pc-consumer"
env -i "$work/pc-consumer" "$work/pc.log" "$version"
grep -q 'message="from the consumer"' "$work/pc.log"
echo "install tree, run paths, CMake package and pkg-config file work"
