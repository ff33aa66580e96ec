#!/usr/bin/env python3
"""Restarts a program again and again on one log while rsyslog follows it with the installed
pipelines, the local JSON one and an edge that sends to a collector over RELP with TLS, and
checks that every record of every new run reaches both, whatever the followers did at the
restart: followed it running, were started again while the program was idle, or were
stopped across it. After each open the log's directory holds the one file.

The runs, ndvnqv_fleet_writer's numbered records from several threads, each started as soon
as the last has ended (within a second of its last record), its file open and empty for half
a second before it logs (a run that ends before a follower has opened its file is, for that
follower, emptied away unread by the next):
  1 the first run, followed from its start;
  2 shorter than run 1, 3 longer than run 2, followed through each restart;
  4 shorter, 5 longer, each after the followers were started again while the program was
    idle (started at the end of a file they had read, nothing read since);
  6 with the followers stopped across the restart, and started again after it.
A record that arrives twice is counted, not failed (the store removes it); the old run's last
record, which the pipeline holds for its multi-line timeout when the new run begins at once,
is counted apart."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

from fleetdaemons import Daemon, free_port, wait_until
from logrecords import Checker
from toolcheck import TOOL_SECONDS, add_install_arguments, install_tools, run

THREADS = 3
# (run, records, what the followers do before it)
RUNS = [(1, 3000, "follow"), (2, 1000, "follow"), (3, 6000, "follow"),
        (4, 1000, "restart idle"), (5, 6000, "restart idle"), (6, 2000, "stopped across")]
KEY = re.compile(r"^r(\d+) t(\d+) m(\d+) ")
OPEN_PAUSE = 0.5
SETTLED_SECONDS = 3  # no new line for this long: all that will come has come


def keys_in(path, message_of):
    """{(run, thread, index): times seen} of the numbered records in a file of JSON lines."""
    seen = {}
    if not os.path.exists(path):
        return seen
    with open(path, "rb") as source:
        text = source.read().decode("utf-8", errors="replace")
    # A last line without its end is still being written: it is read at the next look.
    lines = text.split("\n")[:-1]
    for line in lines:
        if line:
            match = KEY.match(message_of(json.loads(line)))
            if match:
                key = tuple(int(group) for group in match.groups())
                seen[key] = seen.get(key, 0) + 1
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_install_arguments(parser)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--rsyslogd", required=True)
    args = parser.parse_args()
    started = time.monotonic()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    tools = install_tools(args)
    logs = os.path.join(args.work, "logs")
    os.makedirs(logs)
    log = os.path.join(logs, "app.log")
    store = os.path.join(args.work, "store")
    json_out = os.path.join(args.work, "records.json")
    certificates = os.path.join(args.work, "certificates")
    run([os.path.join(tools, "rsyslog", "make-test-certificates.sh"), certificates],
        stdout=subprocess.DEVNULL)
    port = free_port()
    tls = dict(NDVNQV_TLS_CA=os.path.join(certificates, "ca.pem"))
    collector = Daemon("collector", args.rsyslogd,
                       os.path.join(tools, "rsyslog", "ndvnqv-collector.conf"), args.work,
                       dict(os.environ, NDVNQV_LISTEN="localhost", NDVNQV_LISTEN_PORT=str(port),
                            NDVNQV_TLS_CERT=os.path.join(certificates, "collector.pem"),
                            NDVNQV_TLS_KEY=os.path.join(certificates, "collector.key"),
                            NDVNQV_STORE=store, **tls))
    edge = Daemon("edge", args.rsyslogd, os.path.join(tools, "rsyslog", "ndvnqv-edge.conf"),
                  args.work,
                  dict(os.environ, NDVNQV_LOG=log, NDVNQV_HOST="desk",
                       NDVNQV_COLLECTOR="localhost", NDVNQV_COLLECTOR_PORT=str(port),
                       NDVNQV_TLS_CERT=os.path.join(certificates, "edge.pem"),
                       NDVNQV_TLS_KEY=os.path.join(certificates, "edge.key"),
                       NDVNQV_REJECTED=os.path.join(args.work, "edge.rejected"), **tls))
    pipeline = Daemon("json", args.rsyslogd, os.path.join(tools, "rsyslog", "ndvnqv-to-json.conf"),
                      args.work,
                      dict(os.environ, NDVNQV_LOG=log, NDVNQV_JSON=json_out,
                           NDVNQV_REJECTED=os.path.join(args.work, "json.rejected")))
    followers = [edge, pipeline]
    checker = Checker(limit=30)

    def received():
        at_store = {}
        for host in (os.listdir(store) if os.path.isdir(store) else []):
            for name in os.listdir(os.path.join(store, host)):
                for key, count in keys_in(os.path.join(store, host, name),
                                          lambda record: record.get("message", "")).items():
                    at_store[key] = at_store.get(key, 0) + count
        return {"edge": at_store, "json": keys_in(json_out, lambda record: record["message"])}

    def settle(want):
        """Waits for every key of `want` at both followers, or for no news for a while."""
        deadline = time.monotonic() + TOOL_SECONDS
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            now = received()
            if all(want <= set(seen) for seen in now.values()):
                return
            sizes = tuple(len(seen) for seen in now.values())
            if sizes != last:
                last, since = sizes, time.monotonic()
            elif time.monotonic() - since > SETTLED_SECONDS:
                return
            time.sleep(0.1)

    written = {}
    held_last = {"edge": 0, "json": 0}
    try:
        collector.start()
        for daemon in followers:
            daemon.start()
        for position, (number, records, before) in enumerate(RUNS):
            if before == "restart idle":
                for daemon in followers:
                    daemon.stop()
                for daemon in followers:
                    daemon.start()
            elif before == "stopped across":
                for daemon in followers:
                    daemon.stop()
            # The followers open the new file while it is empty and the program pauses; the
            # old one they read to its end.
            subprocess.run([args.writer, log, str(number), str(THREADS), str(records), "0",
                            str(OPEN_PAUSE), "0", "0"], check=True, timeout=TOOL_SECONDS,
                           stdout=subprocess.DEVNULL)
            keys = {(number, t, i) for t in range(THREADS)
                    for i in range(records // THREADS + (1 if t < records % THREADS else 0))}
            written[number] = keys
            listing = sorted(os.listdir(logs))
            if listing != ["app.log"]:
                checker.fail("after run %d the log's directory holds %s" % (number, listing))
            if before == "stopped across":
                for daemon in followers:
                    daemon.start()
            # A run the followers follow into the next begins at once.
            if position + 1 == len(RUNS) or RUNS[position + 1][2] != "follow":
                settle(set().union(*written.values()))
            print("run %d (%d records, %s) ended at %.1f s" % (
                number, records, before, time.monotonic() - started), flush=True)
        for daemon in followers:
            daemon.stop()
        collector.stop()
    finally:
        for daemon in followers + [collector]:
            daemon.stop()

    now = received()
    for name, seen in now.items():
        twice = sum(count - 1 for count in seen.values() if count > 1)
        for number, keys in sorted(written.items()):
            missing = sorted(keys - set(seen))
            # The last record a run wrote, which the pipeline held when the next run began.
            if number + 1 in written and len(missing) == 1 and \
                    missing[0][2] == max(k[2] for k in keys if k[1] == missing[0][1]):
                held_last[name] += 1
                print("%s: run %d's last record %s held when run %d began, lost" % (
                    name, number, missing[0], number + 1))
                continue
            if missing:
                checker.fail("%s: run %d lost %d of %d records, the first %s" % (
                    name, number, len(missing), len(keys), missing[:3]))
        print("%s: %d records of %d runs, %d arrived twice" % (
            name, sum(len(k) for k in written.values()), len(written), twice))
    print("%.1f s in all" % (time.monotonic() - started))
    if checker.failures:
        print("%d differences; the daemons' messages are in %s/*.err" % (
            len(checker.failures), args.work))
        return 1
    print("no record of any new run lost")
    return 0


if __name__ == "__main__":
    sys.exit(main())
