#!/usr/bin/env python3
"""Ships the records of several machines' logs from edges to a collector over TLS with the
installed syslog-ng pipelines, loads the collector's files into a PostgreSQL cluster of its
own with the installed loader, and compares every field of every record with what the
library wrote: in the collector's files and in the table, then through the three installed
queries.

The machines, all on 127.0.0.1, each an edge of its own:
- awkward-lf and awkward-crlf: the awkward log of ndvnqv_awkward_log, as written and with
  CR LF line ends;
- desk: three runs of ndvnqv_fleet_writer on one log, numbered messages from several threads.
  Run 1 logs at a steady rate while the edge is killed (-9) and started again (no record
  lost, at most one sent twice) and then the collector is stopped and started again (what
  the edge had written into the closed connection lost: one block of the file, of at most
  STOP_MAY_LOSE records, counted and printed); it ends
  with records written slowly, the log's buffer written between pauses longer than the
  pipeline's multi-line timeout. Run 2 empties the file and waits before it logs more than
  run 1 did: the edge notices the truncation, nothing is lost. Run 3 empties the file and at
  once logs more than run 2 did: if the edge looks only after the file has outgrown its old
  length, what it skips is no more than what docs/many-machines.md says, the records in the
  new run's first bytes as many as the old file had;
- intruder: an edge whose certificate another authority signed, which the collector refuses.

Each daemon runs under `timeout` and is ended on every way out; the ports are chosen free."""

import argparse
import csv
import datetime
import decimal
import io
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from toolcheck import TOOL_SECONDS, add_install_arguments, install_tools, run, shown

DAEMON_SECONDS = 280  # each daemon's own bound, below the test's timeout
THREADS = 4
RUN1_RECORDS, RUN1_RATE = 20000, 2500.0  # 8 s of logging: the faults fall inside it
RUN2_RECORDS, RUN2_OPEN_PAUSE = 24000, 1.5  # the truncation is visible for 15 of the edge's looks,
# so a loaded machine that delays the edge still sees it
RUN3_RECORDS = 28000
SLOW_PAUSES, SLOW_PAUSE = 2, 2.0  # the pipeline's multi-line timeout is 1 s
EPOCH = datetime.datetime(1970, 1, 1)
HEAD = re.compile(rb'^event="([^"]*)", timestamp="(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d{6})?)", '
                  rb'threadId="(\d+)", message="', re.M)
NUMBERED = re.compile(r"r(\d+) t(\d+) m(\d+) ")


def message_text(run, writer, index):
    """The text ndvnqv_fleet_writer gives message `index` of `writer` in `run`."""
    text = "r%d t%d m%d " % (run, writer, index) + "." * ((index * 7 + writer * 13) % 61)
    if index % 5 == 3:
        text += '\n  a second line with "quotes" and a tab\t'
    return text


def unixtime(stamp):
    form = "%Y-%m-%dT%H:%M:%S.%f" if "." in stamp else "%Y-%m-%dT%H:%M:%S"
    moment = datetime.datetime.strptime(stamp, form) - EPOCH
    return decimal.Decimal("%d.%06d" % (moment.days * 86400 + moment.seconds, moment.microseconds))


def log_records(data):
    """The records of a log's bytes: (offset, end, fields) each, fields as shipped."""
    heads = list(HEAD.finditer(data))
    found = []
    for k, head in enumerate(heads):
        end = heads[k + 1].start() if k + 1 < len(heads) else len(data)
        body = data[head.end():end]
        if not body.endswith(b'"\n'):
            raise ValueError("the log's record at %d does not end with a quote and a line feed"
                             % head.start())
        stamp = head.group(2).decode("ascii")
        found.append((head.start(), end, {
            "event": head.group(1).decode("utf-8"), "timestamp": stamp,
            "threadId": int(head.group(3)), "message": body[:-2].decode("utf-8"),
            "unixtime": unixtime(stamp)}))
    if (heads[0].start() if heads else len(data)) != 0:
        raise ValueError("the log does not begin with a record")
    return found


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, what, seconds=TOOL_SECONDS):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.02)


class Daemon:
    """A syslog-ng in the foreground under `timeout`, with its state in a folder of its own."""

    def __init__(self, name, syslog_ng, config, work, environment):
        self.name = name
        self.state = os.path.join(work, "state-" + name)
        os.makedirs(self.state, exist_ok=True)
        self.command = ["timeout", str(DAEMON_SECONDS), syslog_ng, "-F", "--stderr",
                        "--no-caps",
                        "-f", config, "--persist-file", os.path.join(self.state, "persist"),
                        "--pidfile", os.path.join(self.state, "pid"),
                        "--control", os.path.join(self.state, "ctl")]
        self.environment = environment
        self.output = os.path.join(work, name + ".err")
        self.process = None

    def start(self):
        pidfile = os.path.join(self.state, "pid")
        if os.path.exists(pidfile):
            os.remove(pidfile)
        with open(self.output, "ab") as errors:
            self.process = subprocess.Popen(self.command, env=self.environment,
                                            stdout=errors, stderr=errors)
        wait_until(lambda: os.path.exists(pidfile) or self.process.poll() is not None,
                   self.name + " to start")
        if self.process.poll() is not None:
            raise RuntimeError("%s exited at start: %s" % (self.name, self.said()))

    def pid(self):
        with open(os.path.join(self.state, "pid"), encoding="ascii") as source:
            return int(source.read())

    def kill(self):
        """Kills syslog-ng itself with SIGKILL; `timeout` then ends too."""
        os.kill(self.pid(), signal.SIGKILL)
        self.process.wait(timeout=TOOL_SECONDS)

    def stop(self):
        """SIGTERM (timeout passes it on), then SIGKILL to both if it does not end."""
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            try:
                os.kill(self.pid(), signal.SIGKILL)
            except (OSError, ValueError):
                pass
            self.process.kill()
            self.process.wait(timeout=TOOL_SECONDS)

    def said(self):
        with open(self.output, "rb") as source:
            return source.read().decode("utf-8", "replace").strip()


class PostgreSQL:
    """A cluster of its own in the work folder, reached only through its socket there. The
    server refuses to run as root: then it runs as the postgres user that Debian's package
    makes, the clients as root. Where that user cannot reach the work folder, or the
    socket's path would be too long for the system, the cluster is in a folder of its own
    under the temporary directory, removed when it stops."""

    def __init__(self, bindir, work):
        self.bindir = bindir
        self.port = free_port()
        self.as_user = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
        self.root = os.path.join(work, "postgresql")
        self.temporary = (
            len(os.path.join(self.root, "socket", ".s.PGSQL.%d" % self.port)) > 100
            or subprocess.run(self.as_user + ["test", "-x", work],
                              timeout=TOOL_SECONDS).returncode != 0)
        if self.temporary:
            self.root = tempfile.mkdtemp(prefix="ndvnqv-fleet-")
        self.data = os.path.join(self.root, "data")
        self.socket = os.path.join(self.root, "socket")
        os.makedirs(self.socket)
        if self.as_user:
            owner = pwd.getpwnam("postgres")
            for path in (self.root, self.socket):
                os.chown(path, owner.pw_uid, owner.pw_gid)
        self.process = None
        self.environment = dict(os.environ, PGHOST=self.socket, PGPORT=str(self.port),
                                PGUSER="ndvnqv", PGDATABASE="postgres")

    def start(self):
        run(self.as_user + [os.path.join(self.bindir, "initdb"), "-D", self.data, "-U", "ndvnqv",
                            "-A", "trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"],
            stdout=subprocess.DEVNULL)
        with open(os.path.join(self.root, "server.log"), "wb") as log:
            self.process = subprocess.Popen(
                self.as_user + ["timeout", str(DAEMON_SECONDS),
                                os.path.join(self.bindir, "postgres"), "-D", self.data,
                                "-p", str(self.port), "-k", self.socket,
                                "-c", "listen_addresses=", "-c", "fsync=off"],
                stdout=log, stderr=log)

    def wait_ready(self):
        def ready():
            if self.process.poll() is not None:
                raise RuntimeError("PostgreSQL exited at start")
            return subprocess.run([os.path.join(self.bindir, "pg_isready"), "-q"],
                                  env=self.environment, timeout=TOOL_SECONDS).returncode == 0
        wait_until(ready, "PostgreSQL to accept connections")

    def psql(self, *arguments):
        result = run([os.path.join(self.bindir, "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1"]
                     + list(arguments), env=self.environment, stdout=subprocess.PIPE)
        return result.stdout.decode("utf-8")

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            subprocess.run(self.as_user + [os.path.join(self.bindir, "pg_ctl"), "-D", self.data,
                                           "-m", "fast", "-w", "stop"],
                           stdout=subprocess.DEVNULL, timeout=TOOL_SECONDS)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=TOOL_SECONDS)
        if self.temporary:
            shutil.rmtree(self.root, ignore_errors=True)


class Checker:
    def __init__(self):
        self.failures = 0

    def fail(self, what):
        self.failures += 1
        if self.failures <= 30:
            print("FAIL: " + what)

    def same(self, where, want, have):
        if have != want:
            self.fail("%s: %s, expected %s" % (where, shown(have), shown(want)))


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


# A busy edge learns of the collector's stop only when a write fails; what TCP had taken for
# the closed connection by then is gone (measured: one record for an idle edge, a block of up
# to 63 for a busy one). Only an acknowledged hop from edge to collector mends that.
STOP_MAY_LOSE = 256


def wait_settled(store, host, at_least, what):
    """Waits for at least `at_least` lines of host, then for them to stop coming: no new
    line for longer than the pipeline's multi-line timeout. Fewer lines in the time are
    left for the checks to tell which are missing."""
    try:
        wait_until(lambda: count_lines(store, host) >= at_least, what)
    except RuntimeError as timeout:
        print(timeout)
    count, since = count_lines(store, host), time.monotonic()
    while time.monotonic() - since < 1.5:
        time.sleep(0.05)
        now = count_lines(store, host)
        if now != count:
            count, since = now, time.monotonic()
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_install_arguments(parser)
    parser.add_argument("--awkward-log", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--syslog-ng", required=True)
    parser.add_argument("--postgresql-bin", required=True, help="initdb, postgres, psql, ...")
    args = parser.parse_args()
    started = time.monotonic()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.chmod(args.work, 0o755)  # the postgres user reaches its folder through it
    tools = install_tools(args)
    edge_config = os.path.join(tools, "syslog-ng", "ndvnqv-edge.conf")
    collector_config = os.path.join(tools, "syslog-ng", "ndvnqv-collector.conf")
    certificates = os.path.join(args.work, "certificates")
    strangers = os.path.join(args.work, "other-authority")
    maker = os.path.join(tools, "syslog-ng", "make-test-certificates.sh")
    run([maker, certificates], stdout=subprocess.DEVNULL)
    run([maker, strangers], stdout=subprocess.DEVNULL)

    database = PostgreSQL(args.postgresql_bin, args.work)
    store = os.path.join(args.work, "store")
    logs = os.path.join(args.work, "logs")
    os.makedirs(logs)
    port = free_port()
    collector = Daemon("collector", args.syslog_ng, collector_config, args.work, dict(
        os.environ, NDVNQV_LISTEN="127.0.0.1", NDVNQV_LISTEN_PORT=str(port),
        NDVNQV_TLS_CA=os.path.join(certificates, "ca.pem"),
        NDVNQV_TLS_CERT=os.path.join(certificates, "collector.pem"),
        NDVNQV_TLS_KEY=os.path.join(certificates, "collector.key"), NDVNQV_STORE=store))

    def edge(host, log, keys):
        queue = os.path.join(args.work, "queue-" + host)
        os.makedirs(queue)
        return Daemon(host, args.syslog_ng, edge_config, args.work, dict(
            os.environ, NDVNQV_LOG=log, NDVNQV_HOST=host, NDVNQV_COLLECTOR="127.0.0.1",
            NDVNQV_COLLECTOR_PORT=str(port), NDVNQV_TLS_CA=os.path.join(certificates, "ca.pem"),
            NDVNQV_TLS_CERT=os.path.join(keys, "edge.pem"),
            NDVNQV_TLS_KEY=os.path.join(keys, "edge.key"), NDVNQV_QUEUE_DIR=queue,
            NDVNQV_REJECTED=os.path.join(args.work, host + ".rejected")))

    # The awkward log, as written and with CR LF line ends; both must arrive as described.
    awkward = os.path.join(logs, "awkward.log")
    description = os.path.join(args.work, "awkward.json")
    run([args.awkward_log, awkward, description])
    with open(description, encoding="ascii") as source:
        awkward_expected = json.load(source)
    with open(awkward, "rb") as source:
        awkward_bytes = source.read()
    with open(os.path.join(logs, "awkward-crlf.log"), "wb") as out:
        out.write(awkward_bytes.replace(b"\n", b"\r\n"))
    desk_log = os.path.join(logs, "desk.log")
    open(desk_log, "wb").close()
    intruder_log = os.path.join(logs, "intruder.log")
    with open(intruder_log, "wb") as out:
        out.write(awkward_bytes)

    edges = {"awkward-lf": edge("awkward-lf", awkward, certificates),
             "awkward-crlf": edge("awkward-crlf", os.path.join(logs, "awkward-crlf.log"),
                                  certificates),
             "desk": edge("desk", desk_log, certificates),
             "intruder": edge("intruder", intruder_log, strangers)}
    checker = Checker()
    runs = {}
    try:
        database.start()
        collector.start()
        for daemon in edges.values():
            daemon.start()
        desk = edges["desk"]

        def writer(number, records, rate, open_pause, slow_pauses):
            return subprocess.Popen(
                [args.writer, desk_log, str(number), str(THREADS), str(records), str(rate),
                 str(open_pause), str(slow_pauses), str(SLOW_PAUSE)], stdout=subprocess.PIPE)

        def finish(number, process):
            out, _ = process.communicate(timeout=TOOL_SECONDS)
            if process.returncode != 0:
                raise RuntimeError("the writer's run %d failed: %d" % (number, process.returncode))
            with open(desk_log, "rb") as source:
                data = source.read()
            runs[number] = (data, log_records(data))
            return int(out)

        # Run 1, with the faults while it logs.
        first = writer(1, RUN1_RECORDS, RUN1_RATE, 0, SLOW_PAUSES)
        time.sleep(2)
        desk.kill()
        with open(desk_log, "rb") as source:
            before_kill = len(log_records(source.read()))
        time.sleep(1)
        desk.start()
        # The restarted edge first sends again what it had not sent. A collector stop that
        # meets that catching up loses a block of records (TCP acknowledges only what the
        # kernel took, not what the collector wrote), which only an acknowledged hop mends;
        # so the stop comes once the edge has caught up, while the program still logs.
        wait_until(lambda: count_lines(store, "desk") >= before_kill - 1,
                   "the restarted edge to catch up")
        time.sleep(0.5)
        collector.stop()
        time.sleep(2)
        collector.start()
        slow = finish(1, first)
        expected_count = RUN1_RECORDS + slow
        if len(runs[1][1]) != expected_count:
            checker.fail("run 1 wrote %d records, not %d" % (len(runs[1][1]), expected_count))
        # The collector's stop may lose one block of records (see check_store).
        wait_settled(store, "desk", expected_count - STOP_MAY_LOSE, "run 1 at the collector")
        database.wait_ready()

        # Run 2: the file emptied and left empty for longer than the edge's looks are apart.
        base = count_lines(store, "desk")
        second = writer(2, RUN2_RECORDS, 0, RUN2_OPEN_PAUSE, 0)
        # The time from the first record at the collector to the last but one (the last is
        # held for the multi-line timeout), and the writer's own, which bounds it.
        began = time.monotonic()
        wait_until(lambda: count_lines(store, "desk") > base, "run 2 to reach the collector")
        arrived = time.monotonic()
        written = None
        while count_lines(store, "desk") < base + RUN2_RECORDS - 1:
            if written is None and second.poll() is not None:
                written = time.monotonic()
            if time.monotonic() - arrived > TOOL_SECONDS:
                raise RuntimeError("timed out waiting for run 2 at the collector")
            time.sleep(0.005)
        seconds = time.monotonic() - arrived
        finish(2, second)
        wait_until(lambda: count_lines(store, "desk") >= base + RUN2_RECORDS,
                   "run 2's last record at the collector")
        print("edge -> collector over TLS: %d records in %.2f s, %.0f records/s (the writer "
              "took %.2f s from its pause's end)" % (
                  RUN2_RECORDS - 1, seconds, (RUN2_RECORDS - 1) / max(seconds, 1e-6),
                  (written or time.monotonic()) - began - RUN2_OPEN_PAUSE))

        # Run 3: the file emptied and at once written past run 2's length.
        old_length = len(runs[2][0])
        base = count_lines(store, "desk")
        third = writer(3, RUN3_RECORDS, 0, 0, 0)
        finish(3, third)
        beyond = sum(1 for offset, _, _ in runs[3][1] if offset >= old_length)
        wait_settled(store, "desk", base + beyond, "run 3 at the collector")
        for daemon in edges.values():
            daemon.stop()
        collector.stop()
        for name, daemon in list(edges.items()) + [("collector", collector)]:
            if daemon.process.returncode not in (0, 124):
                checker.fail("%s ended with %d" % (name, daemon.process.returncode))

        # The intruder's connection was made and refused for its certificate.
        if "Certificate validation failed" not in collector.said():
            checker.fail("the collector refused no certificate")
        received = store_records(store)
        check_store(checker, received, awkward_expected, runs, args.work, old_length)
        check_database(checker, database, tools, store, received)
    finally:
        for daemon in list(edges.values()) + [collector]:
            daemon.stop()
        database.stop()
    print("%.1f s in all" % (time.monotonic() - started))
    if checker.failures:
        print("%d differences; the daemons' messages are in %s/*.err" % (
            checker.failures, args.work))
        return 1
    print("every field of every record kept exactly once in the collector's files and in "
          "PostgreSQL, and no more lost than said")
    return 0


def check_store(checker, received, awkward_expected, runs, work, old_length):
    """The collector's files hold each machine's records as the library wrote them."""
    if sorted(received) != ["awkward-crlf", "awkward-lf", "desk"]:
        checker.fail("the collector has files of %s" % sorted(received))
    for host in ("awkward-lf", "awkward-crlf"):
        want = [dict(record, host=host, unixtime=unixtime(record["timestamp"]))
                for record in awkward_expected]
        have = [record for _, _, record in received.get(host, [])]
        checker.same("%s: records" % host, len(want), len(have))
        for index, (expected, record) in enumerate(zip(want, have)):
            checker.same("%s record %d" % (host, index), expected, record)
            checker.same("%s record %d unixtime's text" % (host, index),
                         str(expected["unixtime"]), str(record.get("unixtime")))

    # Each desk record by its run, writer and index; the log's own bytes give its fields.
    expected = {}
    for number, (_, records) in runs.items():
        for offset, _, fields in records:
            match = NUMBERED.match(fields["message"])
            key = tuple(int(group) for group in match.groups()) if match else None
            if key is None or key[0] != number or fields["message"] != message_text(*key):
                checker.fail("run %d wrote a message it was not given: %s" % (
                    number, shown(fields["message"])))
                continue
            expected[key] = (offset, dict(fields, host="desk"))
    seen = {}
    for name, line, record in received.get("desk", []):
        match = NUMBERED.match(record.get("message", ""))
        key = tuple(int(group) for group in match.groups()) if match else None
        if key not in expected:
            checker.fail("desk %s line %d is no record written: %s" % (name, line, shown(record)))
            continue
        checker.same("desk record r%d t%d m%d" % key, expected[key][1], record)
        seen[key] = seen.get(key, 0) + 1
    doubled = sorted(key for key, count in seen.items() if count > 1)
    for run_number in (1, 2, 3):
        keys = [key for key in expected if key[0] == run_number]
        lost = [key for key in keys if key not in seen]
        twice = [key for key in doubled if key[0] == run_number]
        if run_number == 1:
            print("run 1, the edge killed -9 and started again, then the collector stopped and "
                  "started again, while %d records were logged: %d lost, %d sent twice" % (
                      len(keys), len(lost), len(twice)))
            # The edge learns that the collector stopped only when a write fails: what it
            # wrote before that went into the closed connection (TLS gives no notice while
            # idle). So the lost records are one stretch of the file, every record in it.
            by_offset = sorted(expected[key][0] for key in lost)
            stretch = [key for key in keys
                       if by_offset and by_offset[0] <= expected[key][0] <= by_offset[-1]]
            if len(lost) > STOP_MAY_LOSE or len(stretch) != len(lost) or len(twice) > 1:
                checker.fail("run 1 lost %s, sent twice %s" % (shown(lost), shown(twice)))
        elif run_number == 2:
            print("run 2, the program restarted, its file empty for %.1f s: %d of %d lost" % (
                RUN2_OPEN_PAUSE, len(lost), len(keys)))
            if lost or twice:
                checker.fail("run 2 lost %s, sent twice %s" % (shown(lost), shown(twice)))
        else:
            bound = [key for key in keys if expected[key][0] < old_length]
            print("run 3, the program restarted and at once past the old length (%d bytes): "
                  "%d of %d lost, at most %d may be (the records that begin in its first %d "
                  "bytes)" % (old_length, len(lost), len(keys), len(bound), old_length))
            beyond = [key for key in lost if expected[key][0] >= old_length]
            if beyond or twice:
                checker.fail("run 3 lost records past the old length %s, sent twice %s" % (
                    shown(beyond), shown(twice)))
            check_skipped_text(checker, runs[3][0], runs[3][1], old_length, lost, work)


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
    total = sum(len(lines) for lines in received.values())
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
            'file', source_file, 'line', source_line) ORDER BY source_file, source_line), '[]')
        FROM ndvnqv_record"""), parse_float=decimal.Decimal)
    want = [(name, line, record) for host in sorted(received) for name, line, record in
            received[host]]
    want.sort(key=lambda item: (item[0], item[1]))
    checker.same("rows in the table", len(want), len(rows))
    for (name, line, record), row in zip(want, rows):
        where = "table row %s:%d" % (name, line)
        checker.same(where + " place", (name, line), (row.pop("file"), row.pop("line")))
        moment = row.pop("time")
        stamp = record["timestamp"]
        checker.same(where + " time", stamp if "." in stamp else stamp + ".000000", moment)
        checker.same(where, record, row)
        checker.same(where + " unixtime's text", str(record["unixtime"]), str(row["unixtime"]))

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
    for host in sorted(received):
        newest = sorted(received[host], key=order, reverse=True)[:5]
        last += [[host, r["timestamp"], str(r["threadId"]), r["event"], r["message"]]
                 for _, _, r in newest]
    checker.same("last-records.sql with n=5", last, query("last-records.sql", n=5))
    print("PostgreSQL: %d records loaded in %.2f s, none again on a second load; the three "
          "queries answered %d, %d and %d rows" % (total, load_seconds, len(inside),
                                                  len(threads), len(last)))


if __name__ == "__main__":
    sys.exit(main())
