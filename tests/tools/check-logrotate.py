#!/usr/bin/env python3
"""Rotates a live log with the real logrotate and the installed configuration (by rename),
several times while four threads write it in bursts at full speed (some 600,000 records a
second), then checks the live file and every
rotated one: no NUL byte, every record whole, and every message in exactly one file.

Each writer's messages are numbered, so reading the files from the oldest to the live one,
each writer's numbers must rise by one from record to record, across the files too: a gap
where one file ends and the next begins would be records lost to the rotation."""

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
SECONDS_BETWEEN = 0.25  # above the library's look at the path, 0.1 s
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


def records(name, data, checker):
    """(thread, index) of each record in the file's bytes, in order."""
    found = []
    if b"\0" in data:
        checker.fail("%s holds NUL bytes" % name)
    lines = data.split(b"\n")
    tail = lines.pop()  # empty when the file ends with a line feed
    if tail:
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

    writer = subprocess.Popen([args.writer, live, str(THREADS), stop, counts_file, "full"])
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
    # The last one renamed is not yet compressed (delaycompress).
    expected = ["app.log.%d.gz" % k for k in range(ROTATIONS, 1, -1)] + ["app.log.1"]
    if rotated != expected:
        checker.fail("rotated files %s, not %s" % (rotated, expected))
    files = []
    for name in rotated:
        opener = gzip.open if name.endswith(".gz") else open
        with opener(os.path.join(logs, name), "rb") as source:
            files.append((name, records(name, source.read(), checker)))
    with open(live, "rb") as source:
        files.append(("app.log", records("app.log", source.read(), checker)))

    next_index = {t: 0 for t in range(THREADS)}
    lost = 0
    for name, found in files:
        for thread, index in found:
            want = next_index[thread]
            if index < want:
                checker.fail("%s: t%d m%d again or out of order" % (name, thread, index))
            elif index > want:
                checker.fail("%s: t%d m%d to m%d missing" % (name, thread, want, index - 1))
                lost += index - want
            next_index[thread] = max(want, index + 1)
    for thread, count in added.items():
        if next_index[thread] != count:
            checker.fail("t%d added %d messages, the live file ends at m%d" %
                            (thread, count, next_index[thread] - 1))
    total = sum(added.values())
    print("%d rotations while %d threads wrote %d messages: %d lost (%.2f%%)" % (
        ROTATIONS, THREADS, total, lost, 100.0 * lost / max(total, 1)))
    if checker.unshown():
        print("... and %d more" % checker.unshown())
    sys.exit(1 if checker.failures else 0)


if __name__ == "__main__":
    main()
