#!/bin/sh
# The lint of the lint stage and of the windows stage, each check written once:
#   scripts/lint.sh tools <stage> <tool>...   stops the stage if a tool is missing, naming what
#                                             installs it
#   scripts/lint.sh format                    every source is formatted as .clang-format says
#   scripts/lint.sh tidy <stage> <tree> <list> [clang-tidy option...]
#       the sources in the file <list> pass the .clang-tidy checks with the flags of the compile
#       commands in <tree>; the report is kept in <tree>/clang-tidy.log and, when a source
#       fails, shown without clang-tidy's counts of the warnings it did not report
set -eu
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

tools() {
    stage=$1
    shift
    setup=scripts/setup-debian.sh
    [ "$stage" = windows ] && setup="$setup --windows"
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "=== $stage: $tool is missing ($setup installs it)" >&2; exit 1; }
    done
}

format() {
    # shellcheck disable=SC2046 # a list of file names
    clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.h')
}

tidy() {
    stage=$1
    tree=$2
    list=$3
    shift 3
    report="$tree/clang-tidy.log"
    if ! xargs -r -n 4 -P "$jobs" clang-tidy -p "$tree" --quiet "$@" <"$list" >"$report" 2>&1; then
        grep -v 'warnings generated' "$report" >&2
        echo "=== $stage: clang-tidy found problems" >&2
        exit 1
    fi
    echo "=== $stage: clang-tidy checked $(wc -l <"$list") sources of $tree"
}

case "${1:-}" in
    tools | format | tidy)
        step=$1
        shift
        "$step" "$@"
        ;;
    *) echo "usage: scripts/lint.sh tools|format|tidy ..." >&2; exit 2 ;;
esac
