#!/bin/sh
# Runs a fuzzer for a bounded number of inputs on a copy of its seed corpus:
#   run-fuzzer.sh <fuzzer> <seed corpus> <work directory>
# The work directory is emptied first; it receives the grown corpus and, on a failure, the
# input that caused it (crash-*, leak-*, timeout-*), which `<fuzzer> <that file>` replays.
# NDVNQV_FUZZ_RUNS and NDVNQV_FUZZ_SECONDS override the bounds; the first to be reached ends
# the run.
set -eu
fuzzer=$1
seeds=$2
work=$3

rm -rf "$work"
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"

exec "$fuzzer" \
    -runs="${NDVNQV_FUZZ_RUNS:-15000}" \
    -max_total_time="${NDVNQV_FUZZ_SECONDS:-45}" \
    -max_len=1024 \
    -timeout=10 \
    -print_final_stats=1 \
    -artifact_prefix="$work/" \
    "$work/corpus"
