"""The fleet check's daemons and database: an rsyslogd in the foreground, a TCP relay that a
test cuts, and a PostgreSQL cluster of the check's own; with the free ports and the waits they
need. Each daemon runs under `timeout`, so that none outlives the check."""
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from toolcheck import TOOL_SECONDS, run

DAEMON_SECONDS = 560  # each daemon's own bound, below the test's timeout
STOP_SECONDS = 30  # the edge's queue.timeoutShutdown


def free_port():
    """A port free now, drawn below the system's range for outgoing connections: a
    collector's port is free while it is stopped, and a port the system hands out to anyone
    asking for one (as other checks running beside this one do) could then be taken by
    another program's listener, whose certificate the edges would refuse."""
    while True:
        port = random.randrange(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def wait_until(condition, what, seconds=TOOL_SECONDS):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.02)


class Daemon:
    """An rsyslogd in the foreground under `timeout`, with its state in a folder of its own."""

    def __init__(self, name, rsyslogd, config, work, environment):
        self.name = name
        self.state = os.path.join(work, "state-" + name)
        os.makedirs(self.state, exist_ok=True)
        self.rsyslogd = rsyslogd
        self.config = config
        self.environment = dict(environment, NDVNQV_STATE=self.state)
        self.output = os.path.join(work, name + ".err")
        self.process = None

    def start(self, **changes):
        """Starts it, with `changes` to its environment from now on."""
        self.launch(**changes)
        self.wait_started()

    def launch(self, **changes):
        """Starts it without waiting for it to run; wait_started() then waits."""
        self.environment.update(changes)
        pidfile = os.path.join(self.state, "pid")
        if os.path.exists(pidfile):
            os.remove(pidfile)
        with open(self.output, "ab") as errors:
            self.process = subprocess.Popen(
                ["timeout", str(DAEMON_SECONDS), self.rsyslogd, "-n", "-f", self.config,
                 "-i", pidfile], env=self.environment, stdout=errors, stderr=errors)

    def wait_started(self):
        pidfile = os.path.join(self.state, "pid")
        wait_until(lambda: os.path.exists(pidfile) or self.process.poll() is not None,
                   self.name + " to start")
        if self.process.poll() is not None:
            raise RuntimeError("%s exited at start: %s" % (self.name, self.said()))

    def pid(self):
        with open(os.path.join(self.state, "pid"), encoding="ascii") as source:
            return int(source.read())

    def kill(self):
        """Kills rsyslogd itself with SIGKILL; `timeout` then ends too."""
        os.kill(self.pid(), signal.SIGKILL)
        self.process.wait(timeout=TOOL_SECONDS)

    def reload(self):
        """SIGHUP: rsyslog closes its files and opens them again as it next writes."""
        os.kill(self.pid(), signal.SIGHUP)

    def terminate(self):
        """SIGTERM (timeout passes it on); stop() then waits for it."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)

    def stop(self):
        """SIGTERM, then SIGKILL to both if it does not end: an edge that cannot reach the
        collector tries for STOP_SECONDS before it saves its queue."""
        if self.process is None or self.process.poll() is not None:
            return
        self.terminate()
        try:
            self.process.wait(timeout=STOP_SECONDS + 30)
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


class Relay:
    """A TCP hop between the edges and a collector, which a test cuts for a while: the bytes
    on their way in either direction wait, unread, as behind a broken link, and the
    connections stay open. A side that closes closes the other."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.open = threading.Event()
        self.open.set()
        # Both localhost's addresses, whichever the edge resolves it to.
        self.listener = socket.create_server(("", 0), family=socket.AF_INET6,
                                             dualstack_ipv6=True)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                near, _ = self.listener.accept()
            except OSError:
                return
            try:
                far = socket.create_connection(("localhost", self.target_port), timeout=5)
                far.settimeout(None)
            except OSError:
                near.close()
                continue
            for source, sink in ((near, far), (far, near)):
                threading.Thread(target=self.pump, args=(source, sink), daemon=True).start()

    def pump(self, source, sink):
        try:
            while True:
                self.open.wait()
                data = source.recv(65536)
                if not data:
                    break
                self.open.wait()
                sink.sendall(data)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            end.close()

    def cut(self, seconds):
        self.open.clear()
        time.sleep(seconds)
        self.open.set()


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

    def environment_of(self, database):
        """The environment of the clients that reach `database`."""
        return dict(self.environment, PGDATABASE=database)

    def psql(self, *arguments, database="postgres"):
        result = run([os.path.join(self.bindir, "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1"]
                     + list(arguments), env=self.environment_of(database),
                     stdout=subprocess.PIPE)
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
