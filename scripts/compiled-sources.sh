#!/bin/sh
# Lists the project's sources that the build trees' compile commands compile, each once,
# relative to the source tree (sources outside it, such as GoogleTest's, are left out):
#   scripts/compiled-sources.sh <build tree>...
# Lint reads its list from here, so that it checks exactly what a build compiled.
set -eu
cd "$(dirname "$0")/.."
for tree in "$@"; do
    jq -r '.[].file' "$tree/compile_commands.json"
done | sed "s|^$PWD/||" | grep -v '^/' | sort -u
