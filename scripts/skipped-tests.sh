#!/bin/sh
# Prints one line per test that CTest skipped in a build tree's last run, with the reason the
# test gave, so that a stage's output says why without a look into LastTest.log.
# Usage: skipped-tests.sh <build dir> (the run's console output in <build dir>/ctest.log)
set -eu
build=$1
log="$build/Testing/Temporary/LastTest.log"
stage=$(basename "$build" | sed "s/^ci-//")
[ -f "$build/ctest.log" ] && [ -f "$log" ] || exit 0
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$build/ctest.log" | while read -r name; do
    # The reason is what GoogleTest prints between "file:line: Skipped" and its "[  SKIPPED ]"
    # line; a test of another kind gives its last line of output.
    reason=$(awk -v name="$name" '
        $2 == "Testing:" && $3 == name { mine = 1; next }
        !mine { next }
        $0 == "<end of output>" { exit }
        $0 == "Output:" { getline; output = 1; next }
        !output { next }
        /^\[  SKIPPED \]/ { reading = 0 }
        reading && NF { text = text (text == "" ? "" : " ") $0 }
        /: Skipped$/ { reading = 1; text = "" }
        NF { last = $0 }
        END { print (text != "" ? text : last) }' "$log")
    echo "=== $stage: skipped $name: ${reason:-(it gave no reason)}"
done
