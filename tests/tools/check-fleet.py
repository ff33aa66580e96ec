#!/usr/bin/env python3
"""Ships the records of several machines' logs from edges to a collector over RELP with TLS
with the installed rsyslog pipelines, loads the collector's files into a PostgreSQL cluster
of its own with the installed loader, and compares every field of every record with what the
library wrote: in the collector's files (each record at least once) and in the table (each
exactly once), then through the three installed queries.

The machines, all on localhost, each an edge of its own:
- awkward-lf and awkward-crlf: the awkward log of ndvnqv_awkward_log, as written and with
  CR LF line ends;
- desk: three runs of ndvnqv_fleet_writer on one log, numbered messages from several threads.
  Run 1 logs at a steady rate while the faults come, each of them twice, in an order and at
  moments drawn from a seed: the edge killed (-9) and started again; the collector stopped
  and started again, reloaded (SIGHUP), killed (-9) and started again; the network cut for a
  while (the edges reach the collector through a relay of the test's own, which then holds
  the bytes both ways, the connections open); and the collector moved to another port, the
  edges stopped together and started again pointing at it. One fault at a time: the next
  comes once the edges have caught up after the last. Nothing may be lost; what arrived
  twice is counted, and stored once.
  It ends with records written slowly, the log's buffer written between pauses longer than
  the pipeline's multi-line timeout, after the last fault: an edge started again at the end
  of its file and reading nothing since does not notice the program's next restart. Run 2
  empties the file and waits before it logs less than run 1 did: the edge notices the
  truncation, nothing is lost. Run 3 empties the file
  and at once logs more than run 2 did: if the edge looks only after the file has outgrown
  its old length, what it skips is no more than what docs/many-machines.md says, the records in the
  new run's first bytes as many as the old file had;
- quiet: a few records a second through the same faults, an edge mostly idle;
- three edges that send the first records of the awkward log under host names that are not
  plain (a line feed at the end, one at the start, a path out of the store), which the
  collector must file under _unnamed, the names kept as sent;
- refused: an edge whose certificate another authority signed, which the collector refuses
  while the faults come; then it is started again with the fleet's certificate and must
  deliver every record it read while refused.

Each daemon runs under `timeout` and is ended on every way out; the ports are chosen free."""

import argparse
import csv
import decimal
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

import fleetcases
from fleetdaemons import Daemon, PostgreSQL, Relay, free_port, wait_until
from logrecords import Checker, log_records, unixtime
from toolcheck import TOOL_SECONDS, add_install_arguments, install_tools, run, shown

THREADS = 4
RUN1_RECORDS, RUN1_RATE = 100000, 1000.0  # 100 s of logging: the faults fall inside it
QUIET_RECORDS, QUIET_RATE = 2000, 20.0  # an edge that sends a record now and then
FAULT_ROUNDS = 2  # each fault this many times, in an order and at moments of the seed
# The collector's places: FAULT_ROUNDS moves end at another port than the first, so the
# refused edge, which stays pointed at the first until it is admitted, is admitted at another.
PLACES = FAULT_ROUNDS + 1
RUN2_RECORDS, RUN2_OPEN_PAUSE = 24000, 1.5  # the truncation is visible for 15 of the edge's looks,
# so a loaded machine that delays the edge still sees it
RUN3_RECORDS = 28000
SLOW_PAUSES, SLOW_PAUSE = 2, 2.0  # the pipeline's multi-line timeout is 1 s
NUMBERED = re.compile(r"r(\d+) t(\d+) m(\d+) ")
# Host names that are not plain: the collector files their records under _unnamed.
ODD_HOSTS = ["trailing-newline\n", "\nleading-newline", "../../outside"]
ODD_RECORDS = 3  # the first records of the awkward log, which each of them sends


def message_text(run, writer, index):
    """The text ndvnqv_fleet_writer gives message `index` of `writer` in `run`."""
    text = "r%d t%d m%d " % (run, writer, index) + "." * ((index * 7 + writer * 13) % 61)
    if index % 5 == 3:
        text += '\n  a second line with "quotes" and a tab\t'
    return text


def store_records(store):
    """{host directory: [(file relative to the store, line number, record), ...]} of the
    collector's files, in file and line order, each line parsed."""
    found = {}
    if not os.path.isdir(store):
        return found
    for host in sorted(os.listdir(store)):
        lines = []
        for name in sorted(os.listdir(os.path.join(store, host))):
            with open(os.path.join(store, host, name), "rb") as source:
                for number, line in enumerate(source.read().decode("utf-8").splitlines(), 1):
                    lines.append((host + "/" + name, number,
                                  json.loads(line, parse_float=decimal.Decimal)))
        found[host] = lines
    return found


READ_SO_FAR = {}  # path: (bytes read, line feeds in them), so that polling reads only news


def count_lines(store, host):
    directory = os.path.join(store, host)
    total = 0
    if os.path.isdir(directory):
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            offset, lines = READ_SO_FAR.get(path, (0, 0))
            with open(path, "rb") as source:
                source.seek(offset)
                news = source.read()
            READ_SO_FAR[path] = (offset + len(news), lines + news.count(b"\n"))
            total += READ_SO_FAR[path][1]
    return total


DELIVERED = {}  # path: bytes read; host: keys of the numbered records in them
DELIVERED_KEY = re.compile(rb'"message":"r(\d+) t(\d+) m(\d+) ')


def delivered(store, host):
    """How many numbered records of host the collector has, each counted once."""
    directory = os.path.join(store, host)
    keys = DELIVERED.setdefault(host, set())
    if os.path.isdir(directory):
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            with open(path, "rb") as source:
                source.seek(DELIVERED.get(path, 0))
                news = source.read()
            whole = news[:news.rfind(b"\n") + 1]
            keys.update(match.groups() for match in DELIVERED_KEY.finditer(whole))
            DELIVERED[path] = DELIVERED.get(path, 0) + len(whole)
    return len(keys)


WRITTEN = {}  # log: (bytes read, the last bytes of them, record heads in them)


def records_written(log):
    """How many records the log of run 1 holds by now: the heads at the start of a line, read
    on from where the last call stopped."""
    offset, tail, heads = WRITTEN.get(log, (0, b"\n", 0))
    with open(log, "rb") as source:
        source.seek(offset)
        news = source.read()
    text = tail + news
    heads += text.count(b'\nevent="')
    WRITTEN[log] = (offset + len(news), text[-7:], heads)
    return heads


# How long no new line must come before a host's lines count as all there: the pipeline's
# multi-line timeout (1 s) holds a file's last record, and on a loaded machine its reading,
# the hop and the collector's write take seconds more.
SETTLED_SECONDS = 5


def wait_settled(store, host, at_least, what):
    """Waits for at least `at_least` lines of host, then for them to stop coming: no new
    line for SETTLED_SECONDS. Fewer lines in the time are left for the checks to tell which
    are missing."""
    try:
        wait_until(lambda: count_lines(store, host) >= at_least, what)
    except RuntimeError as timeout:
        print(timeout)
    count, since = count_lines(store, host), time.monotonic()
    while time.monotonic() - since < SETTLED_SECONDS:
        time.sleep(0.05)
        now = count_lines(store, host)
        if now != count:
            count, since = now, time.monotonic()
    return count


def edge_keys(folder):
    """The environment that gives an edge the certificate and key in `folder`."""
    return dict(NDVNQV_TLS_CERT=os.path.join(folder, "edge.pem"),
                NDVNQV_TLS_KEY=os.path.join(folder, "edge.key"))


class Fleet:
    """The machines of the check, set up, run through their phases and stopped: the
    collector's places, each behind a relay; the edges and the logs they read; the database.
    The faults' order and moments are drawn from `chance`."""

    def __init__(self, args, chance, started):
        self.args = args
        self.chance = chance
        self.started = started
        self.tools = install_tools(args)
        self.edge_config = os.path.join(self.tools, "rsyslog", "ndvnqv-edge.conf")
        collector_config = os.path.join(self.tools, "rsyslog", "ndvnqv-collector.conf")
        self.certificates = os.path.join(args.work, "certificates")
        strangers = os.path.join(args.work, "other-authority")
        maker = os.path.join(self.tools, "rsyslog", "make-test-certificates.sh")
        run([maker, self.certificates], stdout=subprocess.DEVNULL)
        run([maker, strangers], stdout=subprocess.DEVNULL)

        self.database = PostgreSQL(args.postgresql_bin, args.work)
        self.store = os.path.join(args.work, "store")
        logs = os.path.join(args.work, "logs")
        os.makedirs(logs)
        ports = [free_port() for _ in range(PLACES)]
        # The edges reach each place through a relay that the network cut holds.
        self.relays = [Relay(port) for port in ports]
        # The collector moves from port to port, in turn (each place writes the same store).
        self.collectors = [Daemon("collector" if place == 0 else "collector-moved-%d" % place,
                                  args.rsyslogd, collector_config, args.work,
                                  self.collector_environment(port))
                           for place, port in enumerate(ports)]
        self.where = 0  # the collector that runs now
        self.faults = []

        # The awkward log, as written and with CR LF line ends; both must arrive as described.
        awkward = os.path.join(logs, "awkward.log")
        description = os.path.join(args.work, "awkward.json")
        run([args.awkward_log, awkward, description])
        with open(description, encoding="ascii") as source:
            self.awkward_expected = json.load(source)
        with open(awkward, "rb") as source:
            awkward_bytes = source.read()
        with open(os.path.join(logs, "awkward-crlf.log"), "wb") as out:
            out.write(awkward_bytes.replace(b"\n", b"\r\n"))
        self.desk_log = os.path.join(logs, "desk.log")
        self.quiet_log = os.path.join(logs, "quiet.log")
        for path in (self.desk_log, self.quiet_log):
            open(path, "wb").close()
        odd_log = os.path.join(logs, "odd.log")
        with open(odd_log, "wb") as out:
            out.write(awkward_bytes[:log_records(awkward_bytes)[ODD_RECORDS][0]])
        refused_log = os.path.join(logs, "refused.log")
        with open(refused_log, "wb") as out:
            out.write(awkward_bytes)

        self.edges = {
            "awkward-lf": self.edge("awkward-lf", awkward, self.certificates),
            "awkward-crlf": self.edge("awkward-crlf", os.path.join(logs, "awkward-crlf.log"),
                                      self.certificates),
            "desk": self.edge("desk", self.desk_log, self.certificates),
            "quiet": self.edge("quiet", self.quiet_log, self.certificates),
            # Refused at first, for a certificate of another authority.
            "refused": self.edge("refused", refused_log, strangers)}
        for number, host in enumerate(ODD_HOSTS):
            self.edges["odd-%d" % number] = self.edge("odd-%d" % number, odd_log,
                                                      self.certificates)
            self.edges["odd-%d" % number].environment["NDVNQV_HOST"] = host
        self.desk = self.edges["desk"]

    def collector_environment(self, port):
        # The certificates name localhost, which the edges reach the collector by.
        return dict(os.environ, NDVNQV_LISTEN="localhost", NDVNQV_LISTEN_PORT=str(port),
                    NDVNQV_TLS_CA=os.path.join(self.certificates, "ca.pem"),
                    NDVNQV_TLS_CERT=os.path.join(self.certificates, "collector.pem"),
                    NDVNQV_TLS_KEY=os.path.join(self.certificates, "collector.key"),
                    NDVNQV_STORE=self.store)

    def edge(self, host, log, folder):
        return Daemon(host, self.args.rsyslogd, self.edge_config, self.args.work, dict(
            os.environ, NDVNQV_LOG=log, NDVNQV_HOST=host, NDVNQV_COLLECTOR="localhost",
            NDVNQV_COLLECTOR_PORT=str(self.relays[0].port),
            NDVNQV_TLS_CA=os.path.join(self.certificates, "ca.pem"),
            NDVNQV_REJECTED=os.path.join(self.args.work, host + ".rejected"),
            **edge_keys(folder)))

    def start(self):
        self.database.start()
        self.collectors[0].start()
        for daemon in self.edges.values():
            daemon.start()

    def writer(self, log, number, records, rate, open_pause, slow_pauses):
        return subprocess.Popen(
            [self.args.writer, log, str(number), str(THREADS), str(records), str(rate),
             str(open_pause), str(slow_pauses), str(SLOW_PAUSE)], stdout=subprocess.PIPE)

    def finish(self, number, process, log=None):
        """The log's bytes, its records and what the writer said, once the run has ended."""
        log = log or self.desk_log
        out, _ = process.communicate(timeout=TOOL_SECONDS * 2)
        if process.returncode != 0:
            raise RuntimeError("the writer's run %d failed: %d" % (number, process.returncode))
        with open(log, "rb") as source:
            data = source.read()
        return data, log_records(data), int(out)

    # Each fault, on the collector that runs now or on the busy edge.
    def edge_killed(self):
        self.desk.kill()
        time.sleep(self.chance.uniform(0.2, 1.0))
        self.desk.start()

    def edges_reloaded(self):
        # omrelp opens its connection again on a reload and sends again what it had not
        # had acknowledged: the store keeps those records once.
        self.desk.reload()
        self.edges["quiet"].reload()

    def collector_stopped(self):
        self.collectors[self.where].stop()
        time.sleep(self.chance.uniform(0.5, 2.0))
        self.collectors[self.where].start()

    def collector_crashed(self):
        self.collectors[self.where].kill()
        time.sleep(self.chance.uniform(0.5, 2.0))
        self.collectors[self.where].start()

    def collector_reloaded(self):
        self.collectors[self.where].reload()

    def network_cut(self):
        self.relays[self.where].cut(self.chance.uniform(1.0, 3.0))

    def collector_moved(self):
        # The new place runs first; the edges are started again pointing at it while
        # the old one still answers, which then stops.
        old, new = self.where, (self.where + 1) % PLACES
        self.collectors[new].start()
        # The refused edge is moved when it is admitted: stopped while refused, it
        # tries for its whole stop time to deliver.
        moved = [daemon for name, daemon in self.edges.items() if name != "refused"]
        for daemon in moved:
            daemon.terminate()
        for daemon in moved:
            daemon.stop()
        for daemon in moved:
            daemon.launch(NDVNQV_COLLECTOR_PORT=str(self.relays[new].port))
        for daemon in moved:
            daemon.wait_started()
        self.collectors[old].stop()
        self.where = new

    def run_through_faults(self, checker):
        """Run 1, busy on desk and quiet on quiet, with the faults while they log; then the
        refused edge admitted. Gives run 1, the quiet run and what the refused edge said."""
        plan = [self.edge_killed, self.collector_stopped, self.collector_reloaded,
                self.edges_reloaded, self.collector_crashed, self.network_cut,
                self.collector_moved] * FAULT_ROUNDS
        self.chance.shuffle(plan)
        first = self.writer(self.desk_log, 1, RUN1_RECORDS, RUN1_RATE, 0, SLOW_PAUSES)
        quiet = self.writer(self.quiet_log, 1, QUIET_RECORDS, QUIET_RATE, 0, 0)
        for fault in plan:
            time.sleep(self.chance.uniform(0.1, 1.0))
            began = time.monotonic()
            fault()
            ended = time.monotonic()
            # One fault at a time: the next comes once the busy and the quiet edge have
            # caught up, all but the last half second they were given (so they are
            # connected again, have sent again what was not acknowledged, and hold no
            # backlog that a stop would have to send), and the idle ones have had their
            # heartbeat's second.
            for host, log, rate in (("desk", self.desk_log, RUN1_RATE),
                                    ("quiet", self.quiet_log, QUIET_RATE)):
                while delivered(self.store, host) < records_written(log) - rate / 2:
                    if time.monotonic() - ended > 2 * TOOL_SECONDS:
                        raise RuntimeError("timed out waiting for %s to catch up after %s" % (
                            host, fault.__name__))
                    time.sleep(0.1)
            self.faults.append("%s at %.1f s (%.1f s, healed after %.1f s)" % (
                fault.__name__, began - self.started, ended - began, time.monotonic() - ended))
            print(self.faults[-1], flush=True)
            time.sleep(max(0.0, began + 2.5 - time.monotonic()))
        # An edge started again at the end of its file misses the program's next restart
        # (see run 2): the desk's edge must read after its last start.
        if first.poll() is not None:
            checker.fail("the faults outlasted run 1's logging; make run 1 longer")
        # The refused edge, admitted now with the fleet's certificate, sends what it held.
        refused = self.edges["refused"]
        refused_said = refused.said()
        refused.stop()
        refused.start(NDVNQV_COLLECTOR_PORT=str(self.relays[self.where].port),
                      **edge_keys(self.certificates))
        run1 = self.finish(1, first)
        quiet_run = self.finish(1, quiet, self.quiet_log)
        expected_count = RUN1_RECORDS + run1[2]
        if len(run1[1]) != expected_count:
            checker.fail("run 1 wrote %d records, not %d" % (len(run1[1]), expected_count))
        wait_settled(self.store, "desk", expected_count, "run 1 at the collector")
        self.database.wait_ready()
        return run1, quiet_run, refused_said

    def run_truncated(self):
        """Run 2: the file emptied and left empty for longer than the edge takes to notice."""
        base = count_lines(self.store, "desk")
        second = self.writer(self.desk_log, 2, RUN2_RECORDS, 0, RUN2_OPEN_PAUSE, 0)
        began = time.monotonic()
        wait_until(lambda: count_lines(self.store, "desk") > base, "run 2 to reach the collector")
        arrived = time.monotonic()
        written = None
        while count_lines(self.store, "desk") < base + RUN2_RECORDS - 1:
            if written is None and second.poll() is not None:
                written = time.monotonic()
            if time.monotonic() - arrived > TOOL_SECONDS:
                raise RuntimeError("timed out waiting for run 2 at the collector")
            time.sleep(0.005)
        seconds = time.monotonic() - arrived
        run2 = self.finish(2, second)
        wait_until(lambda: count_lines(self.store, "desk") >= base + RUN2_RECORDS,
                   "run 2's last record at the collector")
        print("edge -> collector over RELP with TLS: %d records in %.2f s, %.0f records/s "
              "(the writer took %.2f s from its pause's end)" % (
                  RUN2_RECORDS - 1, seconds, (RUN2_RECORDS - 1) / max(seconds, 1e-6),
                  (written or time.monotonic()) - began - RUN2_OPEN_PAUSE))
        return run2

    def run_past_old_length(self, old_length):
        """Run 3: the file emptied and at once written past run 2's length."""
        base = count_lines(self.store, "desk")
        run3 = self.finish(3, self.writer(self.desk_log, 3, RUN3_RECORDS, 0, 0, 0))
        beyond = sum(1 for offset, _, _ in run3[1] if offset >= old_length)
        wait_settled(self.store, "desk", base + beyond, "run 3 at the collector")
        wait_settled(self.store, "refused", len(self.awkward_expected),
                     "the admitted edge's records")
        return run3

    def stop_daemons(self, checker, refused_said):
        """Stops the edges, then the collectors, and checks how they ended and what they
        said of the refused certificate."""
        for daemon in self.edges.values():
            daemon.stop()
        for daemon in self.collectors:
            daemon.stop()
        for name, daemon in list(self.edges.items()) + [(c.name, c) for c in self.collectors]:
            if daemon.process is not None and daemon.process.returncode not in (0, 124):
                checker.fail("%s ended with %d" % (name, daemon.process.returncode))
        print("faults: " + ", ".join(self.faults))

        # The refused edge's connections were made and refused for its certificate, and
        # both sides said so on standard error.
        collector_said = "\n".join(c.said() for c in self.collectors)
        if "unable to get local issuer certificate" not in collector_said:
            checker.fail("the collector said nothing of a refused certificate")
        if "rsyslogd:" not in refused_said:
            checker.fail("the refused edge said nothing")

    def stop(self):
        """Ends every daemon and the database, on every way out."""
        for daemon in list(self.edges.values()) + self.collectors:
            daemon.stop()
        self.database.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_install_arguments(parser)
    parser.add_argument("--awkward-log", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--rsyslogd", required=True)
    parser.add_argument("--postgresql-bin", required=True, help="initdb, postgres, psql, ...")
    parser.add_argument("--seed", type=int, help="of the faults' moments (default: random)")
    args = parser.parse_args()
    started = time.monotonic()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    chance = random.Random(seed)
    print("faults at moments of seed %d (--seed repeats them)" % seed)

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.chmod(args.work, 0o755)  # the postgres user reaches its folder through it
    fleet = Fleet(args, chance, started)
    checker = Checker(limit=30)
    runs = {}
    try:
        fleet.start()
        runs[1], quiet_run, refused_said = fleet.run_through_faults(checker)
        runs[2] = fleet.run_truncated()
        old_length = len(runs[2][0])
        runs[3] = fleet.run_past_old_length(old_length)
        fleet.stop_daemons(checker, refused_said)
        received = store_records(fleet.store)
        check_store(checker, received, fleet.awkward_expected, runs, quiet_run, args.work,
                    old_length, {"desk": fleet.desk_log, "quiet": fleet.quiet_log})
        check_database(checker, fleet.database, fleet.tools, fleet.store, received)
        for case in (fleetcases.bad_lines, fleetcases.disk_full, fleetcases.failover,
                     fleetcases.throughput):
            began = time.monotonic()
            case(fleet, checker)
            print("%s: %.1f s" % (case.__name__, time.monotonic() - began), flush=True)
    finally:
        fleet.stop()
    print("%.1f s in all" % (time.monotonic() - started))
    if checker.failures:
        print("%d differences; the daemons' messages are in %s/*.err (seed %d)" % (
            len(checker.failures), args.work, seed))
        return 1
    print("every record of every machine stored exactly once in PostgreSQL, every field "
          "exact, none lost through the faults")
    return 0


def identity(record):
    """What makes two lines one record at the store (as the table's unique index)."""
    return (record.get("host"), record.get("file"), record.get("offset"),
            record.get("timestamp"), record.get("threadId"), record.get("event"),
            record.get("message"))


def check_store(checker, received, awkward_expected, runs, quiet_run, work, old_length, logs):
    """The collector's files hold each machine's records as the library wrote them, each at
    least once; what arrived twice is counted."""
    hosts = ["_unnamed", "awkward-crlf", "awkward-lf", "desk", "quiet", "refused"]
    if sorted(received) != hosts:
        checker.fail("the collector has files of %s" % sorted(received))
    # Each name that is not plain under _unnamed, kept as sent, with its records.
    odd = {}
    for _, _, record in received.get("_unnamed", []):
        fields = dict(record)
        fields.pop("offset", None)
        fields.pop("file", None)
        odd.setdefault(record.get("host"), set()).add(json.dumps(fields, sort_keys=True,
                                                                  default=str))
    print("_unnamed: the records of %d host names that are not plain, the names as sent" %
          len(odd))
    checker.same("the hosts under _unnamed", sorted(ODD_HOSTS), sorted(odd, key=str))
    for host in ODD_HOSTS:
        want = {json.dumps(dict(record, host=host, unixtime=unixtime(record["timestamp"])),
                           sort_keys=True, default=str)
                for record in awkward_expected[:ODD_RECORDS]}
        checker.same("%r's records under _unnamed" % host, want, odd.get(host))
    for host in ("awkward-lf", "awkward-crlf", "refused"):
        want = [dict(record, host=host, unixtime=unixtime(record["timestamp"]))
                for record in awkward_expected]
        have, doubled = [], 0
        seen = set()
        for _, _, record in received.get(host, []):
            key = identity(record)
            if key in seen:
                doubled += 1
                continue
            seen.add(key)
            have.append(record)
        print("%s: %d records, %d arrived twice" % (host, len(have), doubled))
        # A queue saved at a stop and the file read again after it may reorder them.
        have.sort(key=lambda record: (record.get("timestamp"), record.get("threadId"),
                                      record.get("message")))
        want.sort(key=lambda record: (record["timestamp"], record["threadId"],
                                      record["message"]))
        checker.same("%s: records" % host, len(want), len(have))
        for index, (expected, record) in enumerate(zip(want, have)):
            record = dict(record)
            if not isinstance(record.pop("offset", None), int):
                checker.fail("%s record %d has no offset" % (host, index))
            record.pop("file", None)
            checker.same("%s record %d" % (host, index), expected, record)
            checker.same("%s record %d unixtime's text" % (host, index),
                         str(expected["unixtime"]), str(record.get("unixtime")))

    for host, host_runs in (("desk", runs), ("quiet", {1: quiet_run})):
        # Each record by its run, writer and index; the log's own bytes give its fields.
        expected = {}
        for number, (_, records, _) in host_runs.items():
            for offset, _, fields in records:
                match = NUMBERED.match(fields["message"])
                key = tuple(int(group) for group in match.groups()) if match else None
                if key is None or key[0] != number or fields["message"] != message_text(*key):
                    checker.fail("%s run %d wrote a message it was not given: %s" % (
                        host, number, shown(fields["message"])))
                    continue
                expected[key] = (offset, dict(fields, host=host, file=logs[host]))
        seen, identities = {}, {}
        for name, line, record in received.get(host, []):
            match = NUMBERED.match(record.get("message", ""))
            key = tuple(int(group) for group in match.groups()) if match else None
            if key not in expected:
                checker.fail("%s %s line %d is no record written: %s" % (
                    host, name, line, shown(record)))
                continue
            fields = dict(record)
            identities.setdefault(key, set()).add(identity(record))
            if not isinstance(fields.pop("offset", None), int):
                checker.fail("%s %s line %d has no offset" % (host, name, line))
            checker.same("%s record r%d t%d m%d" % ((host,) + key), expected[key][1], fields)
            seen[key] = seen.get(key, 0) + 1
        # A record sent twice must be the same record to the store, or it would be kept twice.
        split = sorted(key for key, found in identities.items() if len(found) > 1)
        if split:
            checker.fail("%s: records that arrived twice as different ones: %s" % (
                host, shown(split)))
        for run_number in sorted(host_runs):
            keys = [key for key in expected if key[0] == run_number]
            lost = [key for key in keys if key not in seen]
            twice = sum(seen[key] - 1 for key in keys if key in seen)
            if run_number == 3:
                bound = [key for key in keys if expected[key][0] < old_length]
                print("desk run 3, the program restarted and at once past the old length (%d "
                      "bytes): %d of %d lost, at most %d may be (the records that begin in "
                      "its first %d bytes); %d arrived twice" % (
                          old_length, len(lost), len(keys), len(bound), old_length, twice))
                beyond = [key for key in lost if expected[key][0] >= old_length]
                if beyond:
                    checker.fail("run 3 lost records past the old length %s" % shown(beyond))
                check_skipped_text(checker, runs[3][0], runs[3][1], old_length, lost, work)
                continue
            print("%s run %d: %d records, %d lost, %d arrived twice (removed at the store)" % (
                host, run_number, len(keys), len(lost), twice))
            if lost:
                checker.fail("%s run %d lost %s" % (host, run_number, shown(lost)))


def check_skipped_text(checker, data, records, old_length, lost, work):
    """A missed truncation skips the new run's first old_length bytes: the records that lie
    wholly in them are lost, and the one across the edge is read from its middle and
    rejected; a truncation noticed loses nothing and rejects nothing."""
    path = os.path.join(work, "desk.rejected")
    rejected = b""
    if os.path.exists(path):
        with open(path, "rb") as source:
            rejected = source.read()
    if not lost:
        checker.same("desk's rejected text", b"", rejected)
        return
    across = [(offset, end) for offset, end, _ in records if offset < old_length < end]
    whole = sum(1 for offset, end, _ in records if end <= old_length)
    checker.same("run 3's records lost", whole + len(across), len(lost))
    tail = data[old_length:across[0][1]] if across else b""
    # The rejected piece is the tail as read, its last line feed dropped and one added.
    checker.same("desk's rejected text", tail, rejected)


def check_database(checker, database, tools, store, received):
    """The loader puts each line of the files in the table once, however often it runs,
    and the queries answer from it."""
    loader = os.path.join(tools, "postgresql", "ndvnqv-load.sh")
    # Each record once, from the first line that holds it, in the files' order.
    unique, known, lines = {}, set(), 0
    for host in sorted(received):
        unique[host] = []
        for name, line, record in received[host]:
            lines += 1
            if identity(record) not in known:
                known.add(identity(record))
                unique[host].append((name, line, record))
    received = unique
    total = sum(len(found) for found in received.values())
    load_seconds = 0.0
    for attempt, want in ((1, total), (2, 0)):
        began = time.monotonic()
        result = run([loader, store], env=database.environment, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE)
        if attempt == 1:
            load_seconds = time.monotonic() - began
        added = sum(int(n) for n in re.findall(rb"(\d+) records added", result.stdout))
        checker.same("records added by load %d" % attempt, want, added)
        if result.stderr:
            checker.fail("the loader said: " + shown(result.stderr.decode("utf-8", "replace")))
    rows = json.loads(database.psql("-At", "-c", """
        SELECT coalesce(json_agg(json_build_object(
            'host', host, 'event', event, 'timestamp', "timestamp", 'threadId', thread_id,
            'message', message, 'unixtime', unixtime,
            'time', to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US'),
            'file', origin_file, 'offset', origin_offset,
            'store_file', source_file, 'line', source_line) ORDER BY source_file, source_line),
            '[]')
        FROM ndvnqv_record"""), parse_float=decimal.Decimal)
    want = [(name, line, record) for host in sorted(received) for name, line, record in
            received[host]]
    want.sort(key=lambda item: (item[0], item[1]))
    checker.same("rows in the table", len(want), len(rows))
    for (name, line, record), row in zip(want, rows):
        where = "table row %s:%d" % (name, line)
        checker.same(where + " place", (os.path.join(os.path.realpath(store), name), line),
                     (row.pop("store_file"), row.pop("line")))
        moment = row.pop("time")
        stamp = record["timestamp"]
        checker.same(where + " time", stamp if "." in stamp else stamp + ".000000", moment)
        checker.same(where, record, row)
        checker.same(where + " unixtime's text", str(record["unixtime"]), str(row["unixtime"]))

    # Through every restart and reload, each numbered record of the busy and the quiet edge
    # is in the table once.
    for host in ("desk", "quiet"):
        counts = {}
        for row in rows:
            match = NUMBERED.match(row["message"]) if row["host"] == host else None
            if match:
                counts[match.groups()] = counts.get(match.groups(), 0) + 1
        twice = sorted(key for key, count in counts.items() if count > 1)
        print("PostgreSQL: %s: %d numbered records, %d of them more than once" % (
            host, len(counts), len(twice)))
        if twice:
            checker.fail("%s: records stored more than once: %s" % (host, shown(twice)))

    def query(name, **variables):
        arguments = ["--csv", "-t"]
        for key, value in variables.items():
            arguments += ["-v", "%s=%s" % (key, value)]
        text = database.psql(*arguments, "-f", os.path.join(tools, "postgresql", name))
        return list(csv.reader(io.StringIO(text, newline="")))

    def order(item):
        return (item[2]["unixtime"], item[0], item[1])

    desk = sorted(received.get("desk", []), key=order)
    if not desk:
        return
    low, high = desk[len(desk) // 3][2], desk[2 * len(desk) // 3][2]
    span = dict(host="desk", **{"from": low["timestamp"] + "Z", "to": high["timestamp"] + "Z"})
    inside = [record for _, _, record in desk
              if low["unixtime"] <= record["unixtime"] < high["unixtime"]]
    checker.same("machine-records.sql for desk", [
        [r["timestamp"], str(r["threadId"]), r["event"], r["message"]] for r in inside],
        query("machine-records.sql", **span))
    threads = {}
    for record in inside:
        count, first, last = threads.get(record["threadId"], (0, None, None))
        stamp = record["timestamp"]
        threads[record["threadId"]] = (count + 1, min(first or stamp, stamp),
                                       max(last or stamp, stamp))
    checker.same("thread-counts.sql for desk", [
        [str(thread), str(count), first, last]
        for thread, (count, first, last) in sorted(threads.items())],
        query("thread-counts.sql", **span))
    last = []
    by_host = {}
    for found in received.values():
        for item in found:
            by_host.setdefault(item[2]["host"], []).append(item)
    for host in sorted(by_host):
        newest = sorted(by_host[host], key=order, reverse=True)[:5]
        last += [[host, r["timestamp"], str(r["threadId"]), r["event"], r["message"]]
                 for _, _, r in newest]
    checker.same("last-records.sql with n=5", last, query("last-records.sql", n=5))
    print("PostgreSQL: %d lines of the collector, %d records loaded in %.2f s (%d arrived "
          "twice), none again on a second load; the three queries answered %d, %d and %d "
          "rows" % (lines, total, load_seconds, lines - total, len(inside), len(threads),
                    len(last)))


if __name__ == "__main__":
    sys.exit(main())
