#!/usr/bin/env python3
"""Reads a log of awkward records with lnav and ships it with rsyslog, each with the tool
file installed by `cmake --install`, and compares every field of every record with what the
library wrote, on the file as written (LF) and on a copy with CR LF line ends.

The log and its description come from ndvnqv_awkward_log. Both tools run headless, each
bounded in time, in a time zone 5 h 30 ahead of UTC so that a stamp read as local time
shows."""

import argparse
import datetime
import decimal
import json
import os
import shutil
import signal
import subprocess
import sys
import time

from logrecords import Checker, record_bytes, stamp_time, unixtime, unixtime_text
from toolcheck import TOOL_SECONDS, add_install_arguments, install_tools, run, shown

ZONE = "IST-5:30"  # POSIX form: needs no time-zone database
ZONE_OFFSET = datetime.timedelta(hours=5, minutes=30)

LNAV_QUERY = (
    ";SELECT log_time, event, timestamp, threadId,"
    " CASE WHEN log_raw_text LIKE '%' || char(13)"
    " THEN replace(log_body, char(13, 10), char(10)) ELSE log_body END AS message"
    " FROM ndvnqv_log ORDER BY log_line")


def lnav_records(lnav, home, log):
    environment = dict(os.environ, HOME=home, TZ=ZONE)
    result = run([lnav, "-n", "-c", LNAV_QUERY, "-c", ":write-json-to -", log],
                 env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.stderr:
        print("lnav said: " + result.stderr.decode("utf-8", "replace").strip())
    return json.loads(result.stdout.decode("utf-8"))


def lnav_times(expected):
    """lnav's log_time of each record: local time to the millisecond, truncated; a record
    stamped earlier than the one before it is shown at that one's time."""
    times = []
    latest = None
    for record in expected:
        moment = stamp_time(record["timestamp"])
        latest = moment if latest is None else max(latest, moment)
        local = latest + ZONE_OFFSET
        times.append(local.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (local.microsecond // 1000))
    return times


def rsyslog_records(rsyslogd, config, work, log, count):
    """Runs rsyslog in the foreground until it has written `count` JSON lines or the time
    is up, then stops it. Returns the parsed lines and the rejected text."""
    state = os.path.join(work, "state")
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    output = os.path.join(work, "records.json")
    rejected = os.path.join(work, "rejected.txt")
    environment = dict(os.environ, NDVNQV_LOG=log, NDVNQV_JSON=output,
                       NDVNQV_REJECTED=rejected, NDVNQV_STATE=state, TZ=ZONE)
    with open(os.path.join(work, "rsyslog.err"), "wb") as errors:
        daemon = subprocess.Popen(
            ["timeout", str(TOOL_SECONDS), rsyslogd, "-n", "-f", config,
             "-i", os.path.join(state, "pid")],
            env=environment, stdout=errors, stderr=errors)
        deadline = time.monotonic() + TOOL_SECONDS
        lines = []
        while time.monotonic() < deadline and daemon.poll() is None:
            time.sleep(0.2)
            if os.path.exists(output):
                with open(output, "rb") as stream:
                    lines = stream.read().split(b"\n")
                if len(lines) > count:  # count lines and the empty piece after the last
                    break
        if daemon.poll() is None:
            daemon.send_signal(signal.SIGTERM)
        daemon.wait(timeout=TOOL_SECONDS)
    with open(os.path.join(work, "rsyslog.err"), "rb") as errors:
        said = errors.read().decode("utf-8", "replace").strip()
        if said:
            print("rsyslog said: " + said)
    records = []
    if os.path.exists(output):
        with open(output, "rb") as stream:
            for line in stream.read().decode("utf-8").splitlines():
                records.append(json.loads(line, parse_float=decimal.Decimal))
    text = b""
    if os.path.exists(rejected):
        with open(rejected, "rb") as stream:
            text = stream.read()
    return records, text


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_install_arguments(parser)
    parser.add_argument("--awkward-log", required=True)
    parser.add_argument("--lnav", required=True)
    parser.add_argument("--rsyslogd", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    tools = install_tools(args)
    lnav_format = os.path.join(tools, "lnav", "ndvnqv_log.json")
    rsyslog_config = os.path.join(tools, "rsyslog", "ndvnqv-to-json.conf")

    log = os.path.join(args.work, "awkward.log")
    description = os.path.join(args.work, "expected.json")
    run([args.awkward_log, log, description])
    with open(description, encoding="ascii") as stream:
        expected = json.load(stream)
    with open(log, "rb") as stream:
        written = stream.read()

    checker = Checker()
    # The description must be the file exactly, or the comparisons below prove nothing.
    if written != b"".join(record_bytes(record) for record in expected):
        checker.fail("the log's bytes are not the described records in UTF-8")

    home = os.path.join(args.work, "home")
    os.makedirs(home)
    run([args.lnav, "-i", lnav_format], env=dict(os.environ, HOME=home),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The format's own check: its patterns, and its samples matched against them.
    run([args.lnav, "-C"], env=dict(os.environ, HOME=home))

    lnav_expected = [dict(record, log_time=shown_time)
                     for record, shown_time in zip(expected, lnav_times(expected))]
    rsyslog_expected = [dict(record, unixtime=unixtime(record["timestamp"]))
                          for record in expected]
    for name, data in (("LF", written), ("CR LF", written.replace(b"\n", b"\r\n"))):
        work = os.path.join(args.work, name.replace(" ", ""))
        os.makedirs(work)
        copy = os.path.join(work, "awkward.log")
        with open(copy, "wb") as stream:
            stream.write(data)

        checker.compare("lnav, %s" % name, lnav_expected, lnav_records(args.lnav, home, copy))

        records, rejected = rsyslog_records(args.rsyslogd, rsyslog_config, work, copy,
                                              len(expected))
        checker.compare("rsyslog, %s" % name, rsyslog_expected, records)
        for index, record in enumerate(records[:len(expected)]):
            # Six decimals exactly, as written: Decimal keeps the digits of the JSON text.
            if str(record.get("unixtime")) != unixtime_text(expected[index]["timestamp"]):
                checker.fail("rsyslog, %s record %d unixtime written as %s" % (
                    name, index, record.get("unixtime")))
        if rejected:
            checker.fail("rsyslog, %s rejected %s" % (name, shown(rejected)))

    print("%d records, %d bytes; lnav and rsyslog on LF and CR LF copies" % (
        len(expected), len(written)))
    if checker.failures:
        print("%d differences" % len(checker.failures))
        return 1
    print("every field of every record read back exactly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
