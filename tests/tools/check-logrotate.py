#!/usr/bin/env python3
"""Rotates a live log with the real logrotate and the installed configuration, several times
while threads keep writing it, then checks the live file and every rotated one: no NUL byte,
every record whole, no message in two files, and every message there but those written in the
instant between a copy and its truncation, which are counted and printed.

Each writer's messages are numbered, so reading the files from the oldest to the live one,
each writer's numbers must rise by one from record to record, except where one file ends and
the next begins: the gap there is that rotation's loss. A rotated copy may also end inside
the record being written while it was copied; that record is part of the same loss."""

import argparse
import gzip
import os
import shutil
import subprocess
import sys
import time

from logrecords import Checker, record_line
from toolcheck import TOOL_SECONDS, add_install_arguments, install_tools, run

THREADS = 4
ROTATIONS = 5
SECONDS_BETWEEN = 0.4
RECORD = record_line(b"SimpleEvent", rb"t([0-9]+) m([0-9]+) \.{60}")


def configuration(installed, pattern):
    """The installed file with its path replaced by `pattern`; every other line unchanged."""
    with open(installed, encoding="utf-8") as source:
        text = source.read()
    lines = text.splitlines()
    heads = [k for k, line in enumerate(lines) if line.rstrip().endswith("{")]
    if len(heads) != 1:
        sys.exit("the configuration should have one block: %s" % heads)
    lines[heads[0]] = pattern + " {"
    return "\n".join(lines) + "\n"


def records(name, data, checker, last_may_be_torn):
    """(thread, index) of each record in the file's bytes, in order."""
    found = []
    if b"\0" in data:
        checker.fail("%s holds NUL bytes" % name)
    lines = data.split(b"\n")
    tail = lines.pop()  # empty when the file ends with a line feed
    if tail:
        if last_may_be_torn:
            print("%s ends inside a record, copied while it was written" % name)
        else:
            checker.fail("%s ends inside a record" % name)
    for number, line in enumerate(lines):
        match = RECORD.fullmatch(line)
        if match is None:
            checker.fail("%s line %d is no whole record: %r" % (name, number + 1, line[:80]))
            continue
        found.append((int(match.group(1)), int(match.group(2))))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--logrotate", required=True)
    parser.add_argument("--writer", required=True)
    add_install_arguments(parser)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    logs = os.path.join(args.work, "logs")
    os.makedirs(logs)
    installed = os.path.join(install_tools(args), "logrotate", "ndvnqv")
    live = os.path.join(logs, "app.log")
    config = os.path.join(args.work, "logrotate.conf")
    with open(config, "w", encoding="utf-8") as out:
        out.write(configuration(installed, os.path.join(logs, "*.log")))
    os.chmod(config, 0o644)  # logrotate ignores a configuration that others may write
    state = os.path.join(args.work, "state")
    stop = os.path.join(args.work, "stop")
    counts_file = os.path.join(args.work, "counts.txt")

    writer = subprocess.Popen([args.writer, live, str(THREADS), stop, counts_file])
    def wait_for_records():
        # notifempty skips an empty file: each rotation waits for the writer's next write,
        # however slow a loaded machine makes it.
        deadline = time.monotonic() + TOOL_SECONDS
        while (not os.path.exists(live) or os.path.getsize(live) == 0) and \
                time.monotonic() < deadline:
            time.sleep(0.05)

    try:
        for _ in range(ROTATIONS):
            time.sleep(SECONDS_BETWEEN)
            wait_for_records()
            run([args.logrotate, "--force", "--state", state, config])
        time.sleep(SECONDS_BETWEEN)
    finally:
        open(stop, "w").close()
        status = writer.wait(timeout=TOOL_SECONDS)
    if status != 0:
        sys.exit("the writer failed with status %d" % status)
    with open(counts_file, encoding="utf-8") as source:
        added = {int(t): int(n) for t, n in (line.split() for line in source)}

    checker = Checker(limit=20)
    rotated = sorted((name for name in os.listdir(logs) if name != "app.log"),
                     key=lambda name: -int(name.split(".")[2]))
    expected = ["app.log.%d.gz" % k for k in range(ROTATIONS, 0, -1)]
    if rotated != expected:
        checker.fail("rotated files %s, not %s" % (rotated, expected))
    files = []
    for name in rotated:
        with gzip.open(os.path.join(logs, name), "rb") as source:
            files.append((name, records(name, source.read(), checker, True)))
    with open(live, "rb") as source:
        files.append(("app.log", records("app.log", source.read(), checker, False)))

    next_index = {t: 0 for t in range(THREADS)}
    lost = 0
    for name, found in files:
        at_start = {t: True for t in range(THREADS)}
        for thread, index in found:
            want = next_index[thread]
            if index < want:
                checker.fail("%s: t%d m%d again or out of order" % (name, thread, index))
            elif index > want and not at_start[thread]:
                checker.fail("%s: t%d m%d to m%d missing inside the file" %
                                (name, thread, want, index - 1))
            else:
                lost += index - want
            next_index[thread] = max(want, index + 1)
            at_start[thread] = False
    for thread, count in added.items():
        if next_index[thread] != count:
            checker.fail("t%d added %d messages, the live file ends at m%d" %
                            (thread, count, next_index[thread] - 1))
    total = sum(added.values())
    print("%d rotations while %d threads wrote %d messages: %d lost between copy and "
          "truncation (%.2f%%), none twice" % (ROTATIONS, THREADS, total, lost,
                                              100.0 * lost / max(total, 1)))
    if checker.unshown():
        print("... and %d more" % checker.unshown())
    sys.exit(1 if checker.failures else 0)


if __name__ == "__main__":
    main()
