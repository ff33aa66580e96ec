#!/bin/sh
# Instructions per message, counted by callgrind: each way of logging runs for 100,000 and for
# 200,000 messages, and the difference of the two counts over 100,000 is what one message
# costs, with everything a run does once (start, open, close, exit) taken out. The count does
# not depend on the machine's speed or load, unlike the benchmark's times.
#   bench/count-instructions.sh [build directory]
# The build directory (build/bench-release by default, as scripts/bench.sh uses) is configured
# with the benchmarks and the peers if it is not yet.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh  # valgrind, Google Benchmark and the peers

build=${1:-build/bench-release}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNDVNQV_BUILD_BENCHMARKS=ON \
        -DNDVNQV_BENCH_REQUIRE_PEERS=ON -DNDVNQV_BUILD_TESTS=OFF -DNDVNQV_BUILD_EXAMPLES=OFF \
        >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ndvnqv_count_instructions \
    >/dev/null
program="$build/bench/ndvnqv_count_instructions"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

small=100000
large=200000

# instructions <way> <messages>: the program's total under callgrind; its process id, which
# is the logging thread's id, goes to $work/<way>.<messages>.tid.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/$1.$2.%p" \
        "$program" "$1" "$2" "$work/$1.log" 2>/dev/null
    out=$(ls "$work/$1.$2."[0-9]*)
    echo "${out##*.}" >"$work/$1.$2.tid"
    sed -n 's/^summary: //p' "$out"
    rm -f "$out" "$work/$1.log" "$work/$1.log.spare"
}

# per_message <way>: instructions per message. Every record holds the thread's id, so the
# record's length, and the work of writing it, grows with the id's digits: the two runs must
# have ids of the same length, and are run again in the rare case the ids crossed a power of
# ten between them.
per_message() {
    for attempt in 1 2 3; do
        a=$(instructions "$1" "$small")
        b=$(instructions "$1" "$large")
        digits_a=$(tr -d '\n' <"$work/$1.$small.tid" | wc -c)
        digits_b=$(tr -d '\n' <"$work/$1.$large.tid" | wc -c)
        if [ "$digits_a" = "$digits_b" ]; then
            echo "$digits_a" >"$work/digits.$1"
            echo "$a $b" | awk -v n="$((large - small))" '{ printf "%.1f\n", ($2 - $1) / n }'
            return
        fi
        echo "$1: thread ids of $digits_a and $digits_b digits, counting again ($attempt)" >&2
    done
    echo "$1: thread ids kept differing in length" >&2
    exit 1
}

own=$(per_message own-immediate)
process=$(per_message process-immediate)
caller=$(per_message deferred-caller)
deferred=$(per_message deferred)
final=$(echo "$deferred $caller" | awk '{ printf "%.1f\n", $1 - $2 }')
floor=$(per_message floor)
spdlog=""
if "$program" 2>&1 | grep -q spdlog-sync; then
    spdlog=$(per_message spdlog-sync)
fi

ratio() {
    if [ -z "$2" ]; then
        echo "–"
    else
        echo "$1 $2" | awk '{ printf "%.2f\n", $1 / $2 }'
    fi
}

row() {
    printf '| %s | %s | %s | %s |\n' "$1" "$2" "$(ratio "$2" "$spdlog")" "$(ratio "$2" "$floor")"
}

digits=$(cat "$work"/digits.* | sort -u | tr '\n' ' ' | sed 's/ $//')
echo "Instructions per message (callgrind, ($large − $small) / $((large - small)); thread id of" \
    "$digits digits; the log's performance counter frozen, so it writes once per 4 KiB)"
echo
echo "| Row | Instructions per message | × spdlog sync | × floor |"
echo "|---|--:|--:|--:|"
row "NdvnQvDevTools/own log/immediate" "$own"
row "NdvnQvDevTools/process log/immediate" "$process"
row "NdvnQvDevTools/own log/deferred, caller" "$caller"
row "NdvnQvDevTools/own log/deferred, final write" "$final"
[ -z "$spdlog" ] || row "spdlog/sync" "$spdlog"
row "floor/clock, stamp, mutex, fwrite" "$floor"
