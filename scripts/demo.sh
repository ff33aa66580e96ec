#!/bin/sh
# Builds the library and runs the demo program; its log files go to build/demo-output.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --demo
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNDVNQV_BUILD_TESTS=OFF
cmake --build build/release
mkdir -p build/demo-output
build/release/examples/ndvnqv_demo "$(pwd)/build/demo-output"
