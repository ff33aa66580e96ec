"""The fleet check's cases beside the faults of one collector: the collector's store on a
small filesystem filled for a few seconds; a store with lines that hold no record among good
ones; a second collector taking over while the first is stopped; and the loader's
throughput. Each has daemons and a database of its own, in the fleet's PostgreSQL cluster."""
import json
import os
import re
import shutil
import subprocess
import time

from fleetdaemons import Daemon, free_port, wait_until
from toolcheck import TOOL_SECONDS, run, shown

THREADS = 4
KEY = re.compile(r"^r(\d+) t(\d+) m(\d+) ")
DISK_FULL_RECORDS, DISK_FULL_RATE = 6000, 500.0  # each of two edges, 12 s
DISK_FULL_AT, DISK_FULL_SECONDS = 3.0, 4.0
FAILOVER_RECORDS, FAILOVER_RATE = 20000, 1000.0  # each of two edges, 20 s
FAILOVER_AT, FAILOVER_SECONDS = 4.0, 10.0
THROUGHPUT_RECORDS, THROUGHPUT_HOSTS = 1000000, 10


class Site:
    """Collectors and edges of one case, each on its own ports and logs under `work`."""

    def __init__(self, fleet, name):
        self.fleet = fleet
        self.work = os.path.join(fleet.args.work, name)
        os.makedirs(self.work)
        self.daemons = []

    def collector(self, name, store):
        os.makedirs(store, exist_ok=True)
        port = free_port()
        daemon = Daemon(name, self.fleet.args.rsyslogd,
                        os.path.join(self.fleet.tools, "rsyslog", "ndvnqv-collector.conf"),
                        self.work, self.fleet.collector_environment(port))
        daemon.environment["NDVNQV_STORE"] = store
        daemon.port = port
        self.daemons.append(daemon)
        return daemon

    def edge(self, host, collectors):
        log = os.path.join(self.work, host + ".log")
        open(log, "wb").close()
        certificates = self.fleet.certificates
        environment = dict(os.environ, NDVNQV_LOG=log, NDVNQV_HOST=host,
                           NDVNQV_COLLECTOR="localhost",
                           NDVNQV_COLLECTOR_PORT=str(collectors[0].port),
                           NDVNQV_TLS_CA=os.path.join(certificates, "ca.pem"),
                           NDVNQV_TLS_CERT=os.path.join(certificates, "edge.pem"),
                           NDVNQV_TLS_KEY=os.path.join(certificates, "edge.key"))
        if len(collectors) > 1:
            environment.update(NDVNQV_SECOND_COLLECTOR="localhost",
                               NDVNQV_SECOND_COLLECTOR_PORT=str(collectors[1].port))
        daemon = Daemon(host, self.fleet.args.rsyslogd, self.fleet.edge_config, self.work,
                        environment)
        daemon.log = log
        self.daemons.append(daemon)
        return daemon

    def stop(self):
        # The edges first: a stopping edge sends what it holds.
        for daemon in reversed(self.daemons):
            daemon.stop()


def store_lines(stores, hosts):
    """{host: {record key: times}} and the lines that are no JSON, over the stores' files."""
    found, bad = {host: {} for host in hosts}, []
    for store in stores:
        for host in hosts:
            folder = os.path.join(store, host)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as source:
                    for line in source.read().split(b"\n")[:-1]:
                        try:
                            record = json.loads(line)
                            key = KEY.match(record["message"]).groups()
                        except (ValueError, KeyError, AttributeError):
                            bad.append(line)
                            continue
                        found[host][key] = found[host].get(key, 0) + 1
    return found, bad


def written_keys(records):
    """The keys of the records ndvnqv_fleet_writer writes in run 1 with THREADS threads."""
    keys = set()
    for thread in range(THREADS):
        count = records // THREADS + (thread < records % THREADS)
        keys.update(("1", str(thread), str(index)) for index in range(count))
    return keys


def wait_delivered(stores, hosts, records, what):
    """Waits until each host's records are all in the stores (or the time is up)."""
    def complete():
        found, _ = store_lines(stores, hosts)
        return all(len(found[host]) >= records for host in hosts)
    try:
        wait_until(complete, what, seconds=2 * TOOL_SECONDS)
    except RuntimeError as timeout:
        print(timeout)


def load(fleet, database, stores):
    """Runs the installed loader on the stores into `database`; gives its result."""
    fleet.database.psql("-c", "CREATE DATABASE %s" % database)
    loader = os.path.join(fleet.tools, "postgresql", "ndvnqv-load.sh")
    return subprocess.run([loader] + stores, env=fleet.database.environment_of(database),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TOOL_SECONDS * 4,
                          check=False)


def table_keys(fleet, database):
    """{host: {record key: rows}} of the numbered records in `database`'s table."""
    found = {}
    text = fleet.database.psql("-At", "-c", "SELECT host, substring(message from "
                               "'^r[0-9]+ t[0-9]+ m[0-9]+ ') FROM ndvnqv_record",
                               database=database)
    for line in text.splitlines():
        host, message = line.split("|", 1)
        match = KEY.match(message)
        if match:
            keys = found.setdefault(host, {})
            keys[match.groups()] = keys.get(match.groups(), 0) + 1
    return found


def check_each_once(checker, case, hosts, records, in_stores, in_table):
    """Every record of each host in the stores at least once and in the table exactly once;
    prints lost and doubled of both."""
    want = written_keys(records)
    for host in hosts:
        stored = in_stores.get(host, {})
        rows = in_table.get(host, {})
        lost = sorted(want - set(stored))
        print("%s: %s: %d of %d records at the collectors, %d lost, %d arrived twice; in the "
              "table %d, %d lost, %d stored twice" % (
                  case, host, len(set(stored) & want), len(want), len(lost),
                  sum(count - 1 for count in stored.values()), len(set(rows) & want),
                  len(want - set(rows)), sum(count - 1 for count in rows.values())))
        if lost:
            checker.fail("%s: %s lost %s" % (case, host, shown(lost)))
        checker.same("%s: %s's records in the table" % (case, host), sorted(want),
                     sorted(rows))
        twice = sorted(key for key, count in rows.items() if count > 1)
        if twice:
            checker.fail("%s: %s stored twice %s" % (case, host, shown(twice)))


def disk_full(fleet, checker):
    """The collector's store on a filesystem of its own, filled for a while as two edges
    send: nothing may be lost, and no line of the store may be cut."""
    if os.geteuid() != 0:
        print("disk full: skipped, mounting a small filesystem needs root")
        return
    site = Site(fleet, "disk-full")
    store = os.path.join(site.work, "store")
    os.makedirs(store)
    run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "ndvnqv-fleet-full", store])
    try:
        collector = site.collector("collector-full", store)
        hosts = ["full-a", "full-b"]
        edges = [site.edge(host, [collector]) for host in hosts]
        collector.start()
        for edge in edges:
            edge.start()
        writers = [fleet.writer(edge.log, 1, DISK_FULL_RECORDS, DISK_FULL_RATE, 0, 0)
                   for edge in edges]
        time.sleep(DISK_FULL_AT)
        filler = os.path.join(store, "filler")
        with open(filler, "wb", buffering=0) as out:
            try:
                while True:
                    out.write(b"\0" * 65536)
            except OSError:
                pass
            # The last pages a little at a time, to the last byte.
            try:
                while True:
                    out.write(b"\0" * 512)
            except OSError:
                pass
        time.sleep(DISK_FULL_SECONDS)
        os.remove(filler)
        for writer in writers:
            writer.communicate(timeout=TOOL_SECONDS * 2)
        wait_delivered([store], hosts, DISK_FULL_RECORDS, "the records after the full disk")
        site.stop()
        said = collector.said()
        refused = said.count("No space left on device")
        print("disk full: the store full for %.0f s; the collector said %d times that it could "
              "not write" % (DISK_FULL_SECONDS, refused))
        if refused == 0:
            checker.fail("disk full: the collector never found its disk full: %s" % shown(said))
        in_stores, bad = store_lines([store], hosts)
        if bad:
            checker.fail("disk full: %d lines of the store are cut: %s" % (len(bad), shown(bad)))
        result = load(fleet, "disk_full", [store])
        checker.same("disk full: the loader's exit", 0, result.returncode)
        check_each_once(checker, "disk full", hosts, DISK_FULL_RECORDS, in_stores,
                        table_keys(fleet, "disk_full"))
        aside = fleet.database.psql("-At", "-c", "SELECT count(*) FROM ndvnqv_rejected_line",
                                    database="disk_full").strip()
        checker.same("disk full: lines set aside", "0", aside)
    finally:
        site.stop()
        subprocess.run(["umount", store], timeout=TOOL_SECONDS, check=False)


def failover(fleet, checker):
    """Two edges at 1,000 records a second, each sending to two collectors; the first is
    stopped for a while and started again: every record in the table once."""
    site = Site(fleet, "failover")
    stores = [os.path.join(site.work, "store-first"), os.path.join(site.work, "store-second")]
    collectors = [site.collector("collector-first", stores[0]),
                  site.collector("collector-second", stores[1])]
    hosts = ["failover-a", "failover-b"]
    edges = [site.edge(host, collectors) for host in hosts]
    try:
        for daemon in collectors + edges:
            daemon.start()
        writers = [fleet.writer(edge.log, 1, FAILOVER_RECORDS, FAILOVER_RATE, 0, 0)
                   for edge in edges]
        time.sleep(FAILOVER_AT)
        collectors[0].stop()
        before, _ = store_lines(stores[1:], hosts)
        time.sleep(FAILOVER_SECONDS)
        during, _ = store_lines(stores[1:], hosts)
        collectors[0].start()
        for writer in writers:
            writer.communicate(timeout=TOOL_SECONDS * 2)
        wait_delivered(stores[:1], hosts, FAILOVER_RECORDS, "the first collector to catch up")
        wait_delivered(stores[1:], hosts, FAILOVER_RECORDS, "the second collector")
        site.stop()
        taken = sum(len(during[host]) - len(before[host]) for host in hosts)
        print("failover: the first collector stopped for %.0f s; the second took %d records "
              "meanwhile" % (FAILOVER_SECONDS, taken))
        if taken < FAILOVER_RATE * len(hosts) * FAILOVER_SECONDS / 2:
            checker.fail("failover: the second collector took only %d records while the "
                         "first was stopped" % taken)
        in_stores, bad = store_lines(stores, hosts)
        if bad:
            checker.fail("failover: lines that are no record: %s" % shown(bad))
        result = load(fleet, "failover", stores)
        checker.same("failover: the loader's exit", 0, result.returncode)
        check_each_once(checker, "failover", hosts, FAILOVER_RECORDS, in_stores,
                        table_keys(fleet, "failover"))
    finally:
        site.stop()


def record_line(host, index, offset):
    return ('{"event":"SimpleEvent","timestamp":"2026-12-23T%02d:%02d:%02d.%06d","threadId":%d,'
            '"message":"r1 t%d m%d %s","unixtime":%d.%06d,"host":"%s","file":"/home/u/app.log",'
            '"offset":%d}\n' % (index // 360000 % 24, index // 6000 % 60, index // 100 % 60,
                                index % 100 * 10000, index % THREADS, index % THREADS,
                                index // THREADS, "." * (index % 61),
                                1797984000 + index // 100, index % 100 * 10000, host, offset))


def bad_lines(fleet, checker):
    """A store whose files hold lines that are no record among good ones: every good line is
    loaded, each bad one set aside with its file and offset, and a second load adds none."""
    store = os.path.join(fleet.args.work, "bad-lines-store")
    host = "bad-lines"
    os.makedirs(os.path.join(store, host))
    whole = record_line(host, 7, 700).encode("ascii")
    lines = [record_line(host, index, index * 100).encode("ascii") for index in range(200)]
    bad = [b"this is not JSON\n", b'{"event":"cut","timestamp":"2026-12' + whole,
           b'"a string"\n', b'{"event":"SimpleEvent","threadId":"seven"}\n', b"\xff\xfe\n"]
    first = os.path.join(store, host, "2026-12-23.json")
    aside = {}
    with open(first, "wb") as out:
        for index, line in enumerate(lines[:100]):
            out.write(line)
            if index % 20 == 10 and bad:
                aside[out.tell()] = bad.pop(0)
                out.write(aside[out.tell()])
    with open(os.path.join(store, host, "2026-12-24.json"), "wb") as out:
        out.writelines(lines[100:])
    for attempt, want in ((1, 200), (2, 0)):
        result = load(fleet, "bad_lines", [store]) if attempt == 1 else subprocess.run(
            [os.path.join(fleet.tools, "postgresql", "ndvnqv-load.sh"), store],
            env=fleet.database.environment_of("bad_lines"), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=TOOL_SECONDS, check=False)
        said = result.stdout.decode("utf-8", "replace")
        if attempt == 1:
            print("bad lines: the loader said: " + said.strip().replace("\n", "; "))
        checker.same("bad lines: load %d's exit" % attempt, 0, result.returncode)
        added = sum(int(n) for n in re.findall(r"(\d+) records added", said))
        checker.same("bad lines: records added by load %d" % attempt, want, added)
    in_table = table_keys(fleet, "bad_lines").get(host, {})
    checker.same("bad lines: the good records in the table, each once",
                 {(str(i % THREADS), str(i // THREADS)): 1 for i in range(200)},
                 {(key[1], key[2]): count for key, count in in_table.items()})
    rows = fleet.database.psql("-At", "-c", "SELECT source_file, source_offset, "
                               "encode(line, 'hex') FROM ndvnqv_rejected_line ORDER BY 2",
                               database="bad_lines").splitlines()
    checker.same("bad lines: the lines set aside, with file and offset",
                 [(os.path.realpath(first), offset, line.rstrip(b"\n").hex())
                  for offset, line in sorted(aside.items())],
                 [(name, int(offset), text)
                  for name, offset, text in (row.split("|") for row in rows)])


def throughput(fleet, checker):
    """The loader on a store of THROUGHPUT_RECORDS records of THROUGHPUT_HOSTS machines."""
    store = os.path.join(fleet.args.work, "throughput-store")
    each = THROUGHPUT_RECORDS // THROUGHPUT_HOSTS
    for number in range(THROUGHPUT_HOSTS):
        host = "throughput-%d" % number
        os.makedirs(os.path.join(store, host))
        with open(os.path.join(store, host, "2026-12-23.json"), "w", encoding="ascii") as out:
            offset = 0
            for index in range(each):
                line = record_line(host, index, offset)
                offset += len(line)
                out.write(line)
    began = time.monotonic()
    result = load(fleet, "throughput", [store])
    seconds = time.monotonic() - began
    checker.same("throughput: the loader's exit", 0, result.returncode)
    count = fleet.database.psql("-At", "-c", "SELECT count(*) FROM ndvnqv_record",
                                database="throughput").strip()
    checker.same("throughput: records in the table", str(THROUGHPUT_RECORDS), count)
    print("loader: %d records of %d machines in %.2f s, %.0f records/s into PostgreSQL "
          "(%s jobs; load average %.1f of %d CPUs)" % (
              THROUGHPUT_RECORDS, THROUGHPUT_HOSTS, seconds, THROUGHPUT_RECORDS / seconds,
              os.environ.get("NDVNQV_LOAD_JOBS", "4"), os.getloadavg()[0], os.cpu_count()))
    shutil.rmtree(store, ignore_errors=True)
