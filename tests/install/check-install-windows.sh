#!/bin/sh
# Installs the cross-built tree into a fresh prefix and checks its Windows layout, then builds
# a consumer against the installed tree alone, with the same toolchain file, and runs it
# under wine with only the prefix's bin/ on its DLL search path.
# Usage: check-install-windows.sh <build dir> <toolchain file> <wine> <version>
set -eu
build=$1
toolchain=$2
wine=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ndvnqv-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/NdvnQvDevTools.dll bin/NdvnQvCommon.dll bin/NdvnQvConfig.dll \
    lib/libNdvnQvDevTools.dll.a lib/libNdvnQvCommon.dll.a lib/libNdvnQvConfig.dll.a \
    bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll \
    include/NdvnQvCommon/QVString.h include/NdvnQvConfig/QVDebugConfig.h \
    include/NdvnQvDevTools/NdvnQvDevTools.h lib/cmake/NdvnQvDevTools/NdvnQvDevToolsConfig.cmake; do
    test -f "$work/prefix/$file" || { echo "missing $file"; exit 1; }
done

cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
# Wine's exit code is not to be trusted after a crash: the consumer's own last line decides.
# WINEPATH holds Windows paths; the host's root is drive Z:.
bin_dir="Z:$(printf '%s' "$work/prefix/bin" | tr / '\\')"
run() {
    (cd "$work" && WINEPATH="$bin_dir" "$wine" "$@" 2>&1 || true) | tr -d '\r'
}
output=$(run "$work/consumer/consumer.exe" cmake.log "$version")
printf '%s\n' "$output" | grep -qx 'consumer ok' || { printf '%s\n' "$output"; exit 1; }
# Text mode: the line reaches the disk with CR LF.
grep -q 'message="from the consumer"'"$(printf '\r')"'$' "$work/cmake.log"
# A program that links only the product, which must bring the other two DLLs by itself.
run "$work/consumer/log_only.exe" log-only.log >/dev/null
grep -q 'message="from the log-only consumer"' "$work/log-only.log"
echo "installed DLLs, import libraries, runtime DLLs and CMake package work"
