#!/bin/sh
# Configures the build tree of one CI stage, build/ci-<name>, from its line in
# scripts/stages.txt: its compiler and CMake options, with Ninja, warnings as errors and the
# compile commands that lint reads.
#   scripts/configure-stage.sh <name>
set -eu
cd "$(dirname "$0")/.."
name=$1
row=$(awk -v name="$name" '$1 == name { $1 = ""; print; found = 1 } END { exit !found }' scripts/stages.txt) ||
    { echo "scripts/stages.txt has no stage $name" >&2; exit 2; }
# shellcheck disable=SC2086 # a compiler and options
set -- $row
compiler=$1
shift
[ "$compiler" != "-" ] || { echo "stage $name has no build tree of its own" >&2; exit 2; }
cmake -S . -B "build/ci-$name" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
    -DNDVNQV_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
