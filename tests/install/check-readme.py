#!/usr/bin/env python3
"""Does what the README says, as a new user who copies it would, from the top of a fresh copy
of the source tree with a fresh home folder: every shell block of "Using it" (the install, the
short example written and built through CMake, pkg-config and FetchContent, the Debian
package), the logrotate blocks of docs/reading-logs.md and every block of
docs/many-machines.md (the one-machine trial: certificates, collector, edge, the demo as
writer, the database and the three queries) run as written, in order. Moved, and only these:
the install prefix, the collector's folder under /srv and its port (into the work folder and
a free port), and the PostgreSQL server, a cluster of the test's own reached through PGHOST
and PGPORT. The blocks that run a server in the foreground (`rsyslogd -n`) are started in
the background and stopped at the end; then the files and lines the README promises are
checked."""

import argparse
import glob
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

# The tool checks' grammar of the library's records.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from logrecords import log_records

PREFIX = "/opt/ndvnqv"
SRV = "/srv/ndvnqv"
PORT = "2514"
RUN_SECONDS = 600


def section(readme, title):
    start = readme.index("## %s\n" % title)
    end = readme.find("\n## ", start + 3)
    return readme[start:end if end >= 0 else len(readme)]


def document(source, path):
    """A page of docs/, read whole."""
    with open(os.path.join(source, path), encoding="utf-8") as page:
        return page.read()


def shell_blocks(text):
    """The fenced shell blocks of `text`, in their order."""
    return re.findall(r"^```sh\n(.*?)^```$", text, re.S | re.M)


def fail(what):
    sys.exit("the README's commands do not do what they say: " + what)


def expect(condition, what):
    if not condition:
        fail(what)
    print("ok: " + what, flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Blocks:
    """Runs blocks one after another in one folder and environment; a foreground server runs
    in a session of its own, its output in the work folder, until stop()."""

    def __init__(self, cwd, env, logs):
        self.cwd = cwd
        self.env = env
        self.logs = logs
        self.servers = []

    def run(self, body):
        print("$ " + body.strip().replace("\n", "\n  "), flush=True)
        if "rsyslogd -n" in body:
            log = os.path.join(self.logs, "server-%d.log" % len(self.servers))
            with open(log, "wb") as output:
                process = subprocess.Popen(["sh", "-c", body], cwd=self.cwd, env=self.env,
                                           stdout=output, stderr=subprocess.STDOUT,
                                           start_new_session=True)
            self.servers.append((process, log))
            return ""
        done = subprocess.run(["sh", "-c", body], cwd=self.cwd, env=self.env,
                              timeout=RUN_SECONDS, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            fail("a block failed with status %d:\n%s%s" % (done.returncode, done.stdout,
                                                           self.said()))
        return done.stdout

    def said(self):
        text = ""
        for process, log in self.servers:
            with open(log, encoding="utf-8", errors="replace") as output:
                text += "\n--- %s (%s):\n%s" % (log, "running" if process.poll() is None else
                                                "exited %d" % process.returncode, output.read())
        return text

    def stop(self):
        # The last started first: an edge stops once the collector has acknowledged what it
        # holds, which it cannot with the collector gone.
        for process, _ in reversed(self.servers):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=45)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=20)


class PostgreSQL:
    """A cluster of the test's own on a socket in a temporary folder, its superuser the role
    `postgres`, as a fresh Debian server's is. The server refuses to run as root: then it runs
    as the postgres user, as Debian's does."""

    def __init__(self):
        bindirs = sorted(glob.glob("/usr/lib/postgresql/*/bin"),
                         key=lambda path: int(path.split("/")[-2]))
        if not bindirs:
            fail("no PostgreSQL server under /usr/lib/postgresql")
        self.bindir = bindirs[-1]
        self.as_root = os.geteuid() == 0
        self.as_user = ["runuser", "-u", "postgres", "--"] if self.as_root else []
        self.root = tempfile.mkdtemp(prefix="ndvnqv-readme-pg-")
        self.port = free_port()
        if self.as_root:
            owner = pwd.getpwnam("postgres")
            os.chown(self.root, owner.pw_uid, owner.pw_gid)
        self.data = os.path.join(self.root, "data")
        self.process = None

    def environment(self):
        return {"PGHOST": self.root, "PGPORT": str(self.port)}

    def start(self):
        subprocess.run(self.as_user + [os.path.join(self.bindir, "initdb"), "-D", self.data,
                                       "-U", "postgres", "-A", "trust", "-E", "UTF8",
                                       "--locale=C.UTF-8", "--no-sync"],
                       check=True, timeout=RUN_SECONDS, stdout=subprocess.DEVNULL)
        self.log = open(os.path.join(self.root, "server.log"), "wb")
        self.process = subprocess.Popen(
            self.as_user + [os.path.join(self.bindir, "postgres"), "-D", self.data,
                            "-p", str(self.port), "-k", self.root, "-c", "listen_addresses=",
                            "-c", "fsync=off"], stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 60
        while subprocess.run([os.path.join(self.bindir, "pg_isready"), "-q", "-h", self.root,
                              "-p", str(self.port)], timeout=60).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                fail("the test's PostgreSQL server did not start")
            time.sleep(0.2)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=30)
        shutil.rmtree(self.root, ignore_errors=True)


def read_records(path, name):
    """The lines of a log and its records, failing where it holds no records of the library."""
    with open(path, "rb") as log:
        data = log.read()
    try:
        return data.decode("utf-8").splitlines(), [fields for _, _, fields in log_records(data)]
    except ValueError as problem:
        fail("%s: %s: %s" % (name, os.path.basename(path), problem))


def check_example(program, work, name):
    """The short example, run in a fresh folder with no environment at all."""
    running = os.path.join(work, "run-" + name)
    os.makedirs(running)
    output = subprocess.run([program], cwd=running, env={}, timeout=60, check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    lines, records = read_records(os.path.join(running, "logs", "NordvaneTovix.log"), name)
    expect(len(lines) == 4 and len(records) == 4
           and all(record["event"] == "SimpleEvent" for record in records)
           and records[-1]["message"] == "cache ready",
           "%s: logs/NordvaneTovix.log holds the banner's three records and the message" % name)
    lines, records = read_records(os.path.join(running, "import.log"), name)
    expect(len(lines) == 1 and len(records) == 1 and records[0]["message"] == "row 17 skipped",
           "%s: import.log holds the deferred message" % name)
    expect(re.fullmatch(r"load: \d+(\.\d+)? ms\n(parse \d+\.\d index \d+\.\d )\n?", output)
           is not None, "%s: the timers print what the comments show (got %r)" % (name, output))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    source = os.path.abspath(args.source)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    using = shell_blocks(section(text, "Using it"))
    rotating = [body for body in shell_blocks(document(source, "docs/reading-logs.md"))
                if "logrotate" in body]
    fleet = shell_blocks(document(source, "docs/many-machines.md"))
    expect(len(using) >= 7 and len(rotating) >= 2 and len(fleet) >= 6,
           "the sections have their blocks")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.chmod(work, 0o755)
    tree = os.path.join(work, "src")
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns(".git", "build"))
    home = os.path.join(work, "home")
    os.makedirs(home)
    prefix = os.path.join(work, "opt-ndvnqv")
    srv = os.path.join(work, "srv-ndvnqv")
    port = str(free_port())

    def moved(body):
        return body.replace(PREFIX, prefix).replace(SRV, srv).replace("PORT=" + PORT,
                                                                        "PORT=" + port)

    env = dict(os.environ, HOME=home, CXX=args.compiler,
               CMAKE_BUILD_PARALLEL_LEVEL=str(min(os.cpu_count() or 2, 6)))
    blocks = Blocks(tree, env, work)
    for body in using:
        blocks.run(moved(body))
    module = os.path.join(tree, "build", "my-module")
    check_example(os.path.join(module, "cmake", "my_module"), work, "CMake")
    check_example(os.path.join(module, "my_module_pc"), work, "pkg-config")
    check_example(os.path.join(tree, "build", "my-subproject", "cmake", "my_module"), work,
                  "FetchContent")
    debs = glob.glob(os.path.join(tree, "build", "release", "*.deb"))
    expect(len(debs) == 1, "cpack makes one Debian package")

    # What scripts/demo.sh leaves, which the later sections read.
    demo_output = os.path.join(tree, "build", "demo-output")
    os.makedirs(demo_output)
    subprocess.run([os.path.join(tree, "build", "release", "examples", "ndvnqv_demo"),
                    demo_output], check=True, timeout=60, stdout=subprocess.DEVNULL)
    with open(os.path.join(demo_output, "NordvaneTovix.log"), "rb") as log:
        demo_log = log.read()

    for body in rotating:
        blocks.run(moved(body))
    logs = os.path.join(home, "logs")
    # By rename: the renamed file is compressed only at the next rotation.
    with open(os.path.join(logs, "NordvaneTovix.log.1"), "rb") as renamed:
        expect(renamed.read() == demo_log, "logrotate -f keeps the demo's log, renamed")
    expect(os.path.getsize(os.path.join(logs, "NordvaneTovix.log")) == 0,
           "logrotate -f leaves a new empty live file")

    database = PostgreSQL()
    try:
        database.start()
        env.update(database.environment())
        if not database.as_root:
            # Not root, the role is made by the cluster's superuser role, not its user.
            fleet = [body.replace("runuser -u postgres -- ", "env PGUSER=postgres ")
                     for body in fleet]
        for body in fleet:
            said = blocks.run(moved(body))
        for process, log in blocks.servers:
            expect(process.poll() is None, "the server of %s still runs" % log)
        counts = re.findall(r"^\((\d+) rows?\)$", said, re.M)
        if not (len(counts) == 3 and all(int(count) > 0 for count in counts)):
            fail("the three queries give no rows on the trial:\n" + said)
        print("ok: the three queries give rows (%s)" % ", ".join(counts))
    finally:
        blocks.stop()
        database.stop()
    print("the README's commands do what they say")


if __name__ == "__main__":
    main()
