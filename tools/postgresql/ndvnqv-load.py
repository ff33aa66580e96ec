#!/usr/bin/env python3
"""Loads the collector's files into PostgreSQL; see ndvnqv-load.sh, which runs it."""
import datetime
import decimal
import hashlib
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BATCH_LINES = 1000000  # lines a transaction: each committed batch is loaded for good
CHUNK_BYTES = 32 << 20  # read at a time from one file
BIGINT = 1 << 63
# The stamps from the year 1 on, in seconds since the epoch, as far as numeric(17, 6) holds
# them (into the year 5138).
FIRST_SECOND, PAST_LAST_SECOND = -62135596800, 10 ** 11
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
STRINGS = ("event", "timestamp", "message", "host", "file")
# A cut line: a record's start, then a whole record. Inside a JSON string every quote is
# escaped, so this is where a record begins, and the last one begins the whole record.
RECORD_START = b'{"event":"'
PARTITION_LOCK = 0x6E64766E  # the advisory lock of making a day's partition


def no_constant(name):
    raise ValueError("%s is not a number a record holds" % name)


def copy_text(value):
    """A value as a field of COPY's text format."""
    return (value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def record_row(line):
    """The staging row's fields (as COPY text) of one line, or raises ValueError saying why
    the line is no record."""
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError("not UTF-8") from None
    try:
        doc = json.loads(text, parse_float=decimal.Decimal, parse_constant=no_constant)
    except json.JSONDecodeError as error:
        raise ValueError("not JSON: %s" % error.msg) from None
    if not isinstance(doc, dict):
        raise ValueError("not a JSON object")
    for key in STRINGS:
        value = doc.get(key)
        if not isinstance(value, str):
            raise ValueError('"%s" is not a string' % key)
        if "\0" in value:
            raise ValueError('"%s" holds a NUL character' % key)
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            raise ValueError('"%s" holds a lone surrogate' % key) from None
    thread, offset, stamp = doc.get("threadId"), doc.get("offset"), doc.get("unixtime")
    for key, value in (("threadId", thread), ("offset", offset)):
        if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value < BIGINT:
            raise ValueError('"%s" is not an integer of 0 to 2^63-1' % key)
    if isinstance(stamp, bool) or not isinstance(stamp, (int, decimal.Decimal)):
        raise ValueError('"unixtime" is not a number')
    stamp = decimal.Decimal(stamp)
    if not FIRST_SECOND <= stamp < PAST_LAST_SECOND:
        raise ValueError('"unixtime" is not a moment of the years 1 to 5138')
    micro = int(stamp.scaleb(6).to_integral_value(decimal.ROUND_HALF_EVEN))
    moment = EPOCH + datetime.timedelta(microseconds=micro)
    key = hashlib.md5("\0".join((doc["host"], doc["file"], str(offset), doc["timestamp"],
                                 str(thread), doc["event"], doc["message"]))
                      .encode("utf-8")).hexdigest()
    return moment.date(), (copy_text(doc["host"]), copy_text(doc["event"]),
                           copy_text(doc["timestamp"]), str(thread), copy_text(doc["message"]),
                           str(stamp), moment.isoformat(), copy_text(doc["file"]), str(offset),
                           key)


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


class Load:
    """One run: the files' new lines, in batches of one transaction each, through one psql."""

    def __init__(self, psql_command):
        self.output = tempfile.TemporaryFile()
        self.psql = subprocess.Popen(psql_command + ["-f", "-"], stdin=subprocess.PIPE,
                                     stdout=self.output)
        self.sink = self.psql.stdin
        self.sink.write(b"\\set ON_ERROR_STOP 1\nSET client_min_messages = warning;\n"
                        b"\\pset format unaligned\n\\pset tuples_only on\n"
                        b"CREATE TEMPORARY TABLE ndvnqv_staging (host text, event text,"
                        b" \"timestamp\" text, thread_id bigint, message text, unixtime numeric,"
                        b" time timestamptz, origin_file text, origin_offset bigint,"
                        b" record_key uuid, source_file text, source_line bigint);\n"
                        b"CREATE TEMPORARY TABLE ndvnqv_staging_rejected (source_file text,"
                        b" source_offset bigint, source_line bigint, reason text, line bytea);\n"
                        # The batch is sorted in memory.
                        b"SET work_mem = '256MB';\n")
        self.batch_open = False
        self.batch_lines = 0
        self.days = set()
        self.states = {}  # file: (bytes, lines) reached in this batch
        self.rejected = []
        self.report = {}  # file: [lines read, set aside]

    def begin(self):
        if not self.batch_open:
            self.sink.write(b"COPY ndvnqv_staging FROM STDIN;\n")
            self.batch_open = True

    def add(self, name, offset, number, line):
        """One line of file `name`, at byte `offset`, line `number`."""
        counts = self.report.setdefault(name, [0, 0])
        counts[0] += 1
        try:
            day, fields = record_row(line)
        except ValueError as why:
            reason = str(why)
            cut = line.rfind(RECORD_START)
            if cut > 0:
                # The start of a record cut short, then a whole record: the whole one is
                # loaded, the line set aside.
                try:
                    day, fields = record_row(line[cut:])
                    reason = "a record cut short at byte %d, then a whole one (loaded)" % cut
                except ValueError:
                    fields = None
            else:
                fields = None
            counts[1] += 1
            self.rejected.append((name, offset, number, reason, line))
            if fields is None:
                return
        self.days.add(day)
        self.sink.write(("\t".join(fields) + "\t" + copy_text(name) + "\t%d\n" % number)
                        .encode("utf-8"))
        self.batch_lines += 1

    def reached(self, name, size, lines):
        self.states[name] = (size, lines)
        if self.batch_lines >= BATCH_LINES:
            self.commit()

    def commit(self):
        if not self.batch_open:
            return
        out = self.sink
        out.write(b"\\.\nCOPY ndvnqv_staging_rejected FROM STDIN;\n")
        for name, offset, number, reason, line in self.rejected:
            out.write(("%s\t%d\t%d\t%s\t\\\\x%s\n" % (copy_text(name), offset, number,
                                                    copy_text(reason), line.hex()))
                      .encode("utf-8"))
        out.write(b"\\.\n")
        # The days' partitions, in a transaction of their own: loaders running side by side
        # make them one at a time, and none is held by a batch's transaction.
        if self.days:
            out.write(b"BEGIN;\nSELECT pg_advisory_xact_lock(%d);\n" % PARTITION_LOCK)
        for day in sorted(self.days):
            following = day + datetime.timedelta(days=1)
            out.write(("CREATE TABLE IF NOT EXISTS ndvnqv_record_p%04d%02d%02d PARTITION OF"
                       " ndvnqv_record FOR VALUES FROM ('%s 00:00:00+00') TO ('%s 00:00:00+00');"
                       "\n" % (day.year, day.month, day.day, day.isoformat(),
                               following.isoformat())).encode("ascii"))
        if self.days:
            out.write(b"COMMIT;\n")
        # The records, the lines set aside and how far the files were loaded, at once.
        out.write(b"BEGIN;\nWITH added AS (INSERT INTO ndvnqv_record (host, event, \"timestamp\","
                  b" thread_id, message, unixtime, time, origin_file, origin_offset, record_key,"
                  b" source_file, source_line) SELECT * FROM ndvnqv_staging"
                  b" ORDER BY source_file, source_line ON CONFLICT DO NOTHING"
                  b" RETURNING source_file)"
                  b" SELECT 'added ' || count(*) || ' ' || source_file FROM added GROUP BY source_file;\n"
                  b"INSERT INTO ndvnqv_rejected_line (source_file, source_offset, source_line,"
                  b" reason, line) SELECT * FROM ndvnqv_staging_rejected"
                  b" ON CONFLICT DO NOTHING;\n")
        if self.states:
            out.write(("INSERT INTO ndvnqv_loaded_file (source_file, bytes, lines) VALUES %s"
                       " ON CONFLICT (source_file) DO UPDATE SET bytes = excluded.bytes,"
                       " lines = excluded.lines, loaded_at = now();\n" % ", ".join(
                           "(%s, %d, %d)" % (quoted(name), size, lines)
                           for name, (size, lines) in sorted(self.states.items())))
                      .encode("utf-8"))
        out.write(b"COMMIT;\nTRUNCATE ndvnqv_staging, ndvnqv_staging_rejected;\n")
        self.batch_open = False
        self.batch_lines = 0
        self.days.clear()
        self.states.clear()
        self.rejected = []

    def finish(self):
        """Commits the last batch and gives psql's exit status and {file: records added}."""
        try:
            self.commit()
            self.sink.close()
        except BrokenPipeError:
            pass
        status = self.psql.wait()
        self.output.seek(0)
        added = {}
        for line in self.output.read().decode("utf-8", "replace").splitlines():
            if line.startswith("added "):
                count, name = line[6:].split(" ", 1)
                added[name] = added.get(name, 0) + int(count)
        return status, added


def files_of(arguments):
    """Each argument's files: a store's */*.json, or the file itself."""
    found = []
    for argument in arguments:
        if os.path.isdir(argument):
            for host in sorted(os.listdir(argument)):
                folder = os.path.join(argument, host)
                if os.path.isdir(folder):
                    found += [os.path.join(folder, name) for name in sorted(os.listdir(folder))
                              if name.endswith(".json")]
        else:
            found.append(argument)
    return found


def load_file(load, path, name, state):
    """Feeds the whole lines of `path` past its state to the load; gives False when it could
    not read the file."""
    loaded_bytes, loaded_lines = state
    try:
        with open(path, "rb") as source:
            size = os.fstat(source.fileno()).st_size
            if size < loaded_bytes:
                # Not the file that was loaded (one replaced in its place): read from the start;
                # what was loaded before is not added again.
                print("ndvnqv-load.sh: %s is shorter than the %d bytes loaded before: read "
                      "again from its start" % (name, loaded_bytes), file=sys.stderr)
                loaded_bytes, loaded_lines = 0, 0
            source.seek(loaded_bytes)
            offset, number, carry = loaded_bytes, loaded_lines, b""
            load.report.setdefault(name, [0, 0])
            while True:
                chunk = source.read(CHUNK_BYTES)
                if not chunk:
                    break
                data = carry + chunk
                end = data.rfind(b"\n")
                if end < 0:
                    carry = data
                    continue
                carry = data[end + 1:]
                load.begin()
                for line in data[:end].split(b"\n"):
                    number += 1
                    load.add(name, offset, number, line)
                    offset += len(line) + 1
                load.reached(name, offset, number)
            # A line still being written (no line feed yet) waits for the next load.
    except OSError as error:
        print("ndvnqv-load.sh: cannot read %s: %s" % (name, error.strerror), file=sys.stderr)
        return False
    return True


def load_group(job):
    """One worker's files, through a psql of its own: ({file: [lines, set aside, records
    added]}, psql's exit status, the files it could not read)."""
    psql, paths, states = job
    load = Load(psql)
    unread = []
    try:
        for path in paths:
            name = os.path.realpath(path)
            if not load_file(load, path, name, states.get(name, (0, 0))):
                unread.append(name)
    except BrokenPipeError:
        pass
    status, added = load.finish()
    report = {name: [lines, aside, added.get(name, 0)]
              for name, (lines, aside) in load.report.items()}
    return report, status, unread


def groups_of(paths, jobs):
    """The files in `jobs` groups of about the same size, each machine's folder in one group:
    a record is only ever in the files of its machine's folder (in any store), so no two
    loaders running side by side insert the same record."""
    folders = {}
    for path in paths:
        folders.setdefault(os.path.basename(os.path.dirname(os.path.realpath(path))),
                           []).append(path)

    def size(path):
        try:
            return os.path.getsize(path)
        except OSError:
            return 0
    groups = [[0, []] for _ in range(jobs)]
    for files in sorted(folders.values(), key=lambda files: -sum(map(size, files))):
        smallest = min(groups, key=lambda group: group[0])
        smallest[0] += sum(map(size, files))
        smallest[1] += files
    return [files for _, files in groups if files]


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        print("usage: ndvnqv-load.sh STORE-OR-FILE...", file=sys.stderr)
        return 2
    psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"]
    made = subprocess.run(psql + ["-f", os.path.join(HERE, "schema.sql"), "-At", "-c",
                                  "SELECT source_file, bytes, lines FROM ndvnqv_loaded_file"],
                          stdout=subprocess.PIPE, check=False)
    if made.returncode != 0:
        print("ndvnqv-load.sh: could not make or read the tables (psql exited %d)" %
              made.returncode, file=sys.stderr)
        return 1
    states = {}
    for row in made.stdout.decode("utf-8").splitlines():
        name, size, lines = row.rsplit("|", 2)
        states[name] = (int(size), int(lines))
    paths = files_of(sys.argv[1:])
    if not paths:
        print("ndvnqv-load.sh: no files in %s" % " ".join(sys.argv[1:]))
        return 0
    try:
        jobs = int(os.environ.get("NDVNQV_LOAD_JOBS", "4"))
    except ValueError:
        jobs = 0
    if jobs < 1:
        print("ndvnqv-load.sh: NDVNQV_LOAD_JOBS must be a positive number", file=sys.stderr)
        return 2
    work = [(psql, group, states) for group in groups_of(paths, jobs)]
    if len(work) == 1:
        results = [load_group(work[0])]
    else:
        with multiprocessing.get_context("fork").Pool(len(work)) as pool:
            results = pool.map(load_group, work)
    failed = [status for _, status, _ in results if status != 0]
    unread = [name for _, _, names in results for name in names]
    for report, _, _ in results:
        for name, (lines, aside, added) in report.items():
            print("%s: %d lines read, %d records added, %d set aside%s" % (
                name, lines, added, aside, " (in ndvnqv_rejected_line)" if aside else ""))
    if failed:
        print("ndvnqv-load.sh: the database stopped the load (psql exited %d); the batches "
              "before were kept, run it again" % failed[0], file=sys.stderr)
        return 1
    if unread:
        print("ndvnqv-load.sh: %d files could not be read" % len(unread), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
