#!/bin/sh
# Loads the collector's files into PostgreSQL (python3 and psql): makes the tables if they
# are missing (schema.sql), then loads every whole line of every file not loaded before.
#   ndvnqv-load.sh STORE-OR-FILE...
# Each STORE (a collector's NDVNQV_STORE) gives its files STORE/*/*.json; a FILE is loaded
# alone. A file is known by its absolute path, and only its whole lines past what was loaded
# before are read, so a file the collector is writing can be loaded, and loading again adds
# nothing. A record that is in the table already (sent twice, or through both collectors) is
# not added again (schema.sql says when two lines are one record). A line that holds no
# record is set aside in ndvnqv_rejected_line with its file and offset, and the load goes on;
# a record cut short by a failed write and followed on its line by a whole record is set
# aside too, the whole record loaded. Prints per file the lines read, the records added and
# the lines set aside. Exits 0 when every file was read and loaded (lines set aside
# included), 1 when a file could not be read or the database refused the load (what was
# committed before stays; run it again), 2 on a wrong call.
# The lines go in batches of a million, each in a transaction of its own: COPY into a
# temporary table, then one INSERT that skips what is there. The database is the one psql
# connects to by itself: name it with PGHOST, PGPORT, PGDATABASE, PGUSER.
exec python3 "$(dirname "$0")/ndvnqv-load.py" "$@"
