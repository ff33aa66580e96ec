#!/bin/sh
# Loads the collector's files into PostgreSQL: makes the table if it is missing
# (schema.sql), then loads each file with load.sql, each in a transaction of its own.
#   ndvnqv-load.sh STORE [FILE...]
# STORE is the collector's NDVNQV_STORE; without FILEs every STORE/*/*.json is loaded. A file
# is known by its path relative to STORE, and each of its lines is loaded once: loading it
# again, or again after it grew, adds only the lines not loaded before. Only whole lines
# are read, so a file the collector is writing can be loaded. The database is the one psql
# connects to by itself: name it with PGHOST, PGPORT, PGDATABASE, PGUSER.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: ndvnqv-load.sh STORE [FILE...]" >&2
    exit 2
fi
here=$(dirname "$0")
store=${1%/}
shift
if [ $# -eq 0 ]; then
    set -- "$store"/*/*.json
    [ -e "$1" ] || { echo "ndvnqv-load.sh: no files in $store"; exit 0; }
fi
psql -X -q -v ON_ERROR_STOP=1 -f "$here/schema.sql"
for file in "$@"; do
    [ -f "$file" ] || { echo "ndvnqv-load.sh: no file $file" >&2; exit 1; }
    case "$file" in
        "$store"/*) name=${file#"$store"/} ;;
        *) echo "ndvnqv-load.sh: $file is not in $store" >&2; exit 1 ;;
    esac
    # The whole lines there are now; a line still being written waits for the next load.
    lines=$(wc -l <"$file")
    head -n "$lines" "$file" | psql -X -q -v ON_ERROR_STOP=1 -v file="$name" -f "$here/load.sql"
done
