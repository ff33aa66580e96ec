#!/usr/bin/env python3
"""Does what the pages say, as a new user who copies them would, from the top of a fresh copy
of the source tree with a fresh home folder and a bare environment (no locale): every shell
block of README.md and docs/*.md, in the pages' order, after only the setup its page names.

Each page names its blocks' setup in prose and, for this check, in a comment line before them:
`<!-- setup: scripts/setup-debian.sh --demo, pkg-config -->` (a setup of
scripts/setup-debian.sh and packages beside it), which holds for the blocks below it until the
next such line; the prose must name each of those packages too. This machine may hold every
package, so each block runs under strace, and every program it starts and every file it opens
(its own and its programs', cpack's helpers and the compiler's headers among them) must belong
to a package that a fresh machine has (Debian's minimal base with git and ca-certificates) or
that the named setup installs (setuppackages.py): a block that needs more than its page names
fails here as it would on a fresh machine.

Run: the demo (scripts/demo.sh); every block of "Using it" (the install, the short example
written and built through CMake, pkg-config and FetchContent, the Debian package); every block
of docs/reading-logs.md (lnav, its screen in a terminal of its own and left with `q`; the JSON
pipeline, jq and the pipeline's stop; logrotate) and of docs/many-machines.md (the one-machine
trial: certificates, collector, edge, the demo as writer, the database, the three queries, the
daemons' stop). With --windows, only the block of docs/linux-and-windows.md, as the windows
stage runs it after its own setup. Not run, and why: scripts/test.sh (this check is one
of its tests), scripts/test-windows.sh (its windows stage) and the benchmark's two scripts
(minutes of measuring; --all runs them too, under a bound of an hour: strace stops each of
their many file opens).

Moved, and only these: the install prefix, the collector's folder under /srv and its port
(into the work folder and a free port), and the PostgreSQL server, a cluster of the test's own
reached through PGHOST and PGPORT. A block that runs a server in the foreground (`rsyslogd -n`)
is started in the background; its page's stop line must end it (within 45 s), and every
server started must have been stopped so by the end. Then the files and lines the pages
promise are checked."""

import argparse
import fcntl
import glob
import json
import os
import pty
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The tool checks' grammar of the library's records.
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, HERE)
from logrecords import log_records
import setuppackages

PREFIX = "/opt/ndvnqv"
SRV = "/srv/ndvnqv"
PORT = "2514"
RUN_SECONDS = 600
# The benchmark's scripts under strace, which stops each of their many opens of files.
LONG_SECONDS = 3600
STOP_SECONDS = 45

# Blocks not run here, each a single command named by its first word, with the reason.
NOT_RUN = {
    "scripts/test.sh": "the test command, whose stages run this check",
    "scripts/test-windows.sh": "the test command's windows stage",
}
LONG = {
    "scripts/bench.sh": "the benchmark, minutes of measuring",
    "bench/count-instructions.sh": "the instruction counts under callgrind",
}
SETUP = re.compile(r"^<!-- setup: (.*) -->$", re.M)
# What lnav's screen shows of the demo's log, opened at its end, and of its status line.
SCREEN = ("a debug-only line", "View Help")
ESCAPE = re.compile(rb"\x1b(?:\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|.)")


def plain(shown):
    """A terminal's output without its control sequences."""
    return ESCAPE.sub(b"", shown).decode("utf-8", "replace")
BLOCK = re.compile(r"^```sh\n(.*?)^```$", re.S | re.M)


def fail(what):
    sys.exit("the pages' commands do not do what they say: " + what)


def expect(condition, what):
    if not condition:
        fail(what)
    print("ok: " + what, flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def prose(text):
    """A page's text without its fenced blocks and comments."""
    text = re.sub(r"^```.*?^```$", "", text, flags=re.S | re.M)
    return re.sub(r"<!--.*?-->", "", text, flags=re.S)


class Block:
    def __init__(self, page, body, setup, packages):
        self.page = page
        self.body = body
        self.setup = setup          # the option of scripts/setup-debian.sh, "" its default
        self.packages = packages    # named beside it

    def command(self):
        """The block's first word, where it is a single line."""
        return self.body.split()[0] if self.body.count("\n") == 1 else None


def page_blocks(source, page):
    """The shell blocks of a page, each with the setup named above it."""
    with open(os.path.join(source, page), encoding="utf-8") as file:
        text = file.read()
    said = prose(text)
    setups = [(marker.start(), marker.group(1)) for marker in SETUP.finditer(text)]
    blocks = []
    for found in BLOCK.finditer(text):
        above = [named for start, named in setups if start < found.start()]
        if not above:
            fail("%s: a block has no setup line above it:\n%s" % (page, found.group(1)))
        setup, packages = None, []
        for item in [item.strip() for item in above[-1].split(",")]:
            if item.startswith("scripts/setup-debian.sh"):
                setup = item[len("scripts/setup-debian.sh"):].strip()
                mentioned = "scripts/setup-debian.sh" + (" " + setup if setup else "")
                if mentioned not in said and not (setup == "--demo" and "scripts/demo.sh" in said):
                    fail("%s names the setup %s in its setup line, not in its text" %
                         (page, mentioned))
            else:
                if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(item), said, re.I):
                    fail("%s names %s in its setup line, not in its text" % (page, item))
                packages.append(item)
        if setup is None:
            fail("%s: the setup line %r names no scripts/setup-debian.sh" % (page, above[-1]))
        blocks.append(Block(page, found.group(1), setup, packages))
    return blocks


class Tracer:
    """What a fresh machine with a block's setup holds, and the check of a block's trace."""

    def __init__(self, source, compiler):
        if shutil.which("strace") is None:
            fail("strace is missing (scripts/setup-debian.sh installs it)")
        self.source = source
        self.installed = setuppackages.Installed()
        self.base = self.installed.base()
        # The compiler this stage builds the blocks with (CXX), the demo setup's own or not.
        self.compiler = self.installed.closure(
            self.installed.owner(shutil.which(compiler))) if compiler else set()
        self.allowed = {}

    def allowed_for(self, block):
        key = (block.setup, tuple(block.packages))
        if key not in self.allowed:
            named = setuppackages.setup_packages(self.source, block.setup) + block.packages
            missing = [package for package in named if not self.installed.installed(package)]
            if missing:
                fail("the setup of %s is not done here: apt-get install -y %s" %
                     (block.page, " ".join(missing)))
            self.allowed[key] = self.base | self.compiler | self.installed.closure(named)
        return self.allowed[key]

    def command(self, trace):
        return ["strace", "-f", "--seccomp-bpf", "-qq", "-z", "-y", "-o", trace,
                "-e", "trace=execve,open,openat,openat2", "--"]

    def check(self, block, trace):
        paths = [path for path in setuppackages.traced_paths(trace)
                 if not os.path.isdir(path)]
        strangers = setuppackages.strangers(self.installed, paths, self.allowed_for(block))
        if strangers:
            named = "scripts/setup-debian.sh" + (" " + block.setup if block.setup else "")
            fail("a block of %s uses packages that its setup (%s%s) does not install:\n%s\n"
                 "the block:\n%s" % (
                     block.page, named, "".join(", " + p for p in block.packages),
                     "\n".join("  %s (%s)" % item for item in sorted(strangers.items())),
                     block.body))


def pid_file(body):
    """The pid file a server's block names (`-i <file>`), as a stop line would name it."""
    named = re.search(r" -i (\"[^\"]+\"|\S+)", body)
    return named and named.group(1).strip('"').replace("$PWD/", "")


class Blocks:
    """Runs blocks one after another in one folder and environment, each traced; a foreground
    server runs in a session of its own, its output in the work folder, until its page's stop
    line ends it."""

    def __init__(self, cwd, env, work, tracer, moved):
        self.cwd = cwd
        self.env = env
        self.work = work
        self.tracer = tracer
        self.moved = moved
        self.servers = []
        self.count = 0

    def trace(self):
        self.count += 1
        return os.path.join(self.work, "trace-%02d.txt" % self.count)

    def run(self, block):
        body = self.moved(block.body)
        print("$ " + body.strip().replace("\n", "\n  "), flush=True)
        trace = self.trace()
        command = self.tracer.command(trace) + ["sh", "-c", body]
        if "rsyslogd -n" in body:
            log = os.path.join(self.work, "server-%d.log" % len(self.servers))
            with open(log, "wb") as output:
                process = subprocess.Popen(command, cwd=self.cwd, env=self.env, stdout=output,
                                           stderr=subprocess.STDOUT, start_new_session=True)
            self.servers.append({"process": process, "log": log, "block": block,
                                 "trace": trace, "pid file": pid_file(body)})
            return ""
        if re.search(r"^lnav (?!-)", body, re.M):
            return self.run_on_terminal(block, body, command, trace)
        stopping = [server for server in self.servers if server["pid file"]
                    and server["process"].poll() is None and server["pid file"] in
                    body.replace('"', "").replace("$PWD/", "")]
        for server in stopping:
            expect(server["process"].poll() is None,
                   "the server of %s still runs before its stop line" % server["log"])
        bound = LONG_SECONDS if block.command() in LONG else RUN_SECONDS
        try:
            done = subprocess.run(command, cwd=self.cwd, env=self.env, timeout=bound,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        except subprocess.TimeoutExpired as late:
            said = late.stdout or b""
            if isinstance(said, bytes):
                said = said.decode("utf-8", "replace")
            fail("a block of %s did not end within %d s:\n%s\n%s%s" % (
                block.page, bound, body, said[-3000:], self.said()))
        if done.returncode != 0:
            fail("a block of %s failed with status %d:\n%s%s" % (
                block.page, done.returncode, done.stdout, self.said()))
        self.tracer.check(block, trace)
        for server in stopping:
            try:
                server["process"].wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                fail("the stop line of %s left its server running %d s later:\n%s%s" % (
                    block.page, STOP_SECONDS, body, self.said()))
            expect(server["process"].returncode == 0,
                   "the stop line ends the server of %s cleanly (status %d)" %
                   (server["log"], server["process"].returncode))
            self.tracer.check(server["block"], server["trace"])
        return done.stdout

    def run_on_terminal(self, block, body, command, trace):
        """A block that opens lnav's screen: run in a terminal of its own, left with `q` once
        the screen shows the end of the demo's log and lnav's status line."""
        leader, follower = pty.openpty()
        fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 0, 0))
        env = dict(self.env, TERM="xterm")
        process = subprocess.Popen(command, cwd=self.cwd, env=env, stdin=follower,
                                   stdout=follower, stderr=follower, start_new_session=True)
        os.close(follower)
        shown = b""
        deadline = time.monotonic() + 60
        quit_sent = None
        try:
            while process.poll() is None and time.monotonic() < deadline:
                ready, _, _ = select.select([leader], [], [], 0.5)
                if ready:
                    try:
                        shown += os.read(leader, 65536)
                    except OSError:
                        break
                # Keys that come while lnav still loads are lost: `q` again every 3 s.
                if (quit_sent is None and all(text in plain(shown) for text in SCREEN)) or \
                        (quit_sent is not None and time.monotonic() > quit_sent + 3):
                    os.write(leader, b"q")
                    quit_sent = time.monotonic()
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            fail("lnav's screen did not end on `q`:\n%s" % plain(shown)[-3000:])
        finally:
            os.close(leader)
        if quit_sent is None:
            fail("lnav's screen did not show the demo's log within 60 s:\n%s" %
                 plain(shown)[-3000:])
        expect(process.returncode == 0,
               "lnav's screen shows the demo's log and ends on `q` (status %s)" %
               process.returncode)
        self.tracer.check(block, trace)
        return shown.decode("utf-8", "replace")

    def said(self):
        text = ""
        for server in self.servers:
            process, log = server["process"], server["log"]
            with open(log, encoding="utf-8", errors="replace") as output:
                text += "\n--- %s (%s):\n%s" % (log, "running" if process.poll() is None else
                                                "exited %d" % process.returncode, output.read())
        return text

    def running(self):
        return [server["log"] for server in self.servers if server["process"].poll() is None]

    def stop(self):
        # What the pages did not stop, last started first: an edge stops once the collector
        # has acknowledged what it holds, which it cannot with the collector gone.
        for server in reversed(self.servers):
            process = server["process"]
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=STOP_SECONDS)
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


def wait_for_lines(path, count, what):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as file:
                if file.read().count(b"\n") >= count:
                    return
        time.sleep(0.5)
    fail("%s: %s has not %d lines within 60 s" % (what, path, count))


def all_blocks(source):
    # In the order a newcomer reads them: the later pages read what the earlier ones made.
    pages = ["README.md", "docs/reading-logs.md", "docs/many-machines.md"]
    pages += sorted(set(os.path.relpath(path, source) for path in
                        glob.glob(os.path.join(source, "docs", "*.md"))) - set(pages))
    return [block for page in pages for block in page_blocks(source, page)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", help="the C++ compiler the blocks build with (CXX)")
    parser.add_argument("--work", required=True)
    parser.add_argument("--windows", action="store_true",
                        help="run the Windows page's block only")
    parser.add_argument("--all", action="store_true", help="run the benchmark's scripts too")
    args = parser.parse_args()

    source = os.path.abspath(args.source)
    blocks = all_blocks(source)
    for block in blocks:
        reason = NOT_RUN.get(block.command()) or LONG.get(block.command())
        if reason:
            print("not run here: %s (%s, in %s)" % (block.body.strip(), reason, block.page))
    windows = [block for block in blocks if block.page == "docs/linux-and-windows.md"]
    if args.windows:
        named = setuppackages.setup_packages(source, "--windows")
        installed = setuppackages.Installed()
        missing = [package for package in named if not installed.installed(package)]
        if missing:
            fail("the Windows page's block needs scripts/setup-debian.sh --windows, which has "
                 "not run on this machine (missing: %s)" % " ".join(missing))
        chosen = windows
    else:
        chosen = [block for block in blocks if block not in windows
                  and block.command() not in NOT_RUN
                  and (args.all or block.command() not in LONG)]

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

    # A bare login's environment: no locale, nothing of the caller's but the compiler.
    user = pwd.getpwuid(os.geteuid()).pw_name
    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
           "HOME": home, "USER": user, "LOGNAME": user, "SHELL": "/bin/sh", "TERM": "dumb",
           "CMAKE_BUILD_PARALLEL_LEVEL": str(min(os.cpu_count() or 2, 6))}
    if args.compiler:
        env["CXX"] = args.compiler
    tracer = Tracer(tree, args.compiler)
    runner = Blocks(tree, env, work, tracer, moved)

    if args.windows:
        for block in chosen:
            runner.run(block)
        installed = os.path.join(tree, "build", "windows-install")
        for name in ("NdvnQvDevTools.dll", "NdvnQvCommon.dll", "NdvnQvConfig.dll",
                     "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
            expect(os.path.isfile(os.path.join(installed, "bin", name)),
                   "the install holds bin/" + name)
        expect(os.path.isfile(os.path.join(installed, "include", "NdvnQvDevTools",
                                           "NdvnQvDevTools.h")), "the install holds the headers")
        expect(glob.glob(os.path.join(installed, "lib", "libNdvnQv*.dll.a")) != [],
               "the install holds the import libraries")
        programs = [os.path.relpath(path, tree) for path in
                    glob.glob(os.path.join(tree, "build", "windows", "**", "*.exe"),
                              recursive=True) if "CMakeFiles" not in path]
        expect(programs == [], "the block builds the DLLs alone (programs: %s)" % programs)
        print("the Windows page's commands do what they say")
        return

    database = PostgreSQL()
    try:
        database.start()
        env.update(database.environment())
        demo_log, demo_records = None, []
        for block in chosen:
            if block.page == "docs/many-machines.md" and not database.as_root:
                # Not root, the role is made by the cluster's superuser role, not its user.
                block.body = block.body.replace("runuser -u postgres -- ", "env PGUSER=postgres ")
            if block.page == "docs/reading-logs.md" and "jq " in block.body:
                # A user reads the JSON once the pipeline has written it.
                wait_for_lines(os.path.join(tree, "build", "ship", "records.json"),
                               len(demo_records), "the JSON pipeline")
            said = runner.run(block)
            if block.body.strip() == "scripts/demo.sh":
                with open(os.path.join(tree, "build", "demo-output", "NordvaneTovix.log"),
                          "rb") as log:
                    demo_log = log.read()
                demo_records = log_records(demo_log)
                expect(len(demo_records) > 0, "the demo writes its log")
            if block.page == "README.md" and "cpack -G DEB" in block.body:
                module = os.path.join(tree, "build", "my-module")
                check_example(os.path.join(module, "cmake", "my_module"), work, "CMake")
                check_example(os.path.join(module, "my_module_pc"), work, "pkg-config")
                check_example(os.path.join(tree, "build", "my-subproject", "cmake", "my_module"),
                              work, "FetchContent")
                debs = glob.glob(os.path.join(tree, "build", "release", "*.deb"))
                expect(len(debs) == 1, "cpack makes one Debian package")
            if block.page == "docs/reading-logs.md" and ":write-json-to" in block.body:
                expect(len(json.loads(said)) == len(demo_records),
                       "lnav writes the demo's %d records as JSON" % len(demo_records))
            if block.page == "docs/reading-logs.md" and "jq " in block.body:
                expect(len(said.splitlines()) == len(demo_records),
                       "jq prints the demo's %d records" % len(demo_records))
            if block.page == "docs/reading-logs.md" and "logrotate -f" in block.body:
                logs = os.path.join(home, "logs")
                # By rename: the renamed file is compressed only at the next rotation.
                with open(os.path.join(logs, "NordvaneTovix.log.1"), "rb") as renamed:
                    expect(renamed.read() == demo_log, "logrotate -f keeps the demo's log, renamed")
                expect(os.path.getsize(os.path.join(logs, "NordvaneTovix.log")) == 0,
                       "logrotate -f leaves a new empty live file")
            if block.page == "docs/many-machines.md" and "last-records.sql" in block.body:
                counts = re.findall(r"^\((\d+) rows?\)$", said, re.M)
                if not (len(counts) == 3 and all(int(count) > 0 for count in counts)):
                    fail("the three queries give no rows on the trial:\n" + said)
                print("ok: the three queries give rows (%s)" % ", ".join(counts))
        expect(runner.running() == [],
               "the pages' stop lines stopped every server they started (running: %s)" %
               runner.running())
    finally:
        runner.stop()
        database.stop()
    print("the pages' commands do what they say")


if __name__ == "__main__":
    main()
