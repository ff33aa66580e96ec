"""Which Debian packages a page's named setup brings onto a fresh machine, and which installed
package each file of this machine belongs to, so that a block traced here on a machine that has
every package can still be held to only what its page's setup installs.

A fresh machine is Debian's minimal base (what debootstrap's minbase installs: the packages of
priority "required", and apt) with git and ca-certificates, as the README's commands start
from. A setup is `scripts/setup-debian.sh` with an option, whose packages `--list` prints, and
packages a page names beside it. What `apt-get install -y` installs with a package is followed
through the installed packages' Depends, Pre-Depends and Recommends (apt installs those by
default); of alternatives the first installed one, and a virtual package by every installed
package that provides it."""

import glob
import os
import re
import subprocess

# The top folders that Debian 12 merges into /usr: a package may list a file under either.
MERGED = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
FIELDS = ["Package", "Status", "Priority", "Essential", "Depends", "Pre-Depends", "Recommends",
          "Provides"]


def canonical(path):
    """A path as the merged /usr names it."""
    for top in MERGED:
        if (path == top or path.startswith(top + "/")) and os.path.islink(top):
            return "/usr" + path
    return path


def names(field):
    """The alternatives of each relation of a Depends-like field, as lists of package names."""
    groups = []
    for relation in field.split(","):
        choices = [re.sub(r"\s*\(.*?\)|\s*\[.*?\]|:\w+$", "", choice.strip()).strip()
                   for choice in relation.split("|")]
        choices = [choice for choice in choices if choice]
        if choices:
            groups.append(choices)
    return groups


class Installed:
    """The packages installed on this machine, their relations and their files."""

    def __init__(self):
        listed = subprocess.run(
            ["dpkg-query", "-W", "-f", "\t".join("${%s}" % field for field in FIELDS) + "\n"],
            check=True, stdout=subprocess.PIPE, text=True).stdout
        self.packages = {}
        self.providers = {}
        for line in listed.splitlines():
            values = dict(zip(FIELDS, line.split("\t")))
            if "install ok installed" not in values["Status"]:
                continue
            package = self.packages.setdefault(values["Package"], {"relations": [],
                                                                   "priority": "",
                                                                   "essential": False})
            package["priority"] = values["Priority"]
            package["essential"] |= values["Essential"] == "yes"
            for field in ("Depends", "Pre-Depends", "Recommends"):
                package["relations"] += names(values[field])
            for group in names(values["Provides"]):
                self.providers.setdefault(group[0], set()).add(values["Package"])
        self.owners = {}
        for listing in glob.glob("/var/lib/dpkg/info/*.list"):
            package = os.path.basename(listing)[:-len(".list")].split(":")[0]
            with open(listing, encoding="utf-8", errors="replace") as files:
                for path in files.read().splitlines():
                    self.owners.setdefault(canonical(path), set()).add(package)

    def installed(self, package):
        return package in self.packages

    def chosen(self, choices):
        """The installed packages that apt's choice among `choices` comes to."""
        for choice in choices:
            if choice in self.packages:
                return {choice}
            if choice in self.providers:
                return set(self.providers[choice])
        return set()

    def closure(self, roots):
        """The packages that installing `roots` brings, the roots among them."""
        found = set()
        waiting = [package for package in roots if package in self.packages]
        while waiting:
            package = waiting.pop()
            if package in found:
                continue
            found.add(package)
            for choices in self.packages[package]["relations"]:
                waiting += sorted(self.chosen(choices) - found)
        return found

    def base(self):
        """A fresh machine's packages: the minimal base, git and ca-certificates."""
        roots = [name for name, package in self.packages.items()
                 if package["priority"] == "required" or package["essential"]]
        return self.closure(roots + ["apt", "git", "ca-certificates"])

    def owner(self, path):
        """The installed packages that hold `path`, as this machine names it."""
        return self.owners.get(canonical(os.path.realpath(path)), set()) or \
            self.owners.get(canonical(path), set())


def setup_packages(source, option):
    """The packages that `scripts/setup-debian.sh <option>` names ("" for its default)."""
    command = [os.path.join(source, "scripts", "setup-debian.sh")] + \
        ([option] if option else []) + ["--list"]
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout.split()


# A traced program's successful calls: the program it started, with its arguments, and a file
# it opened, with the path the kernel gives the new descriptor (strace -y).
EXECVE = re.compile(r'^\d+ +execve\("((?:[^"\\]|\\.)*)", \[(.*?)\], ')
OPENED = re.compile(r"^\d+ +open(?:at2?)?\(.*\) = \d+<(/[^>]*)>$")
# A program run only to ask what it is, as CMake asks each linker it finds: what it says
# does not make the block need it.
PROBE = re.compile(r'^"[^"]*", "(?:--help|--version|-v|-V)"$')


def traced_paths(trace):
    """The absolute paths that a trace's programs ran (but to probe them) or opened."""
    found = set()
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            started = EXECVE.match(line)
            if started and PROBE.match(started.group(2)):
                continue
            match = started or OPENED.match(line.rstrip("\n"))
            if match and match.group(1).startswith("/"):
                found.add(match.group(1))
    return found


# Files that a tool meets because they are there, not ones a block needs: the loader's list
# of library folders, and the other ABIs' libraries in them, which dpkg-shlibdeps looks at for
# each library it resolves (an amd64 program never loads them); and the PAM modules that the
# PAM configuration names once a package has installed them (runuser loads them all); the
# locale aliases of the locales package, which the C library reads where they are; and the
# path files that Python's start reads from every package that put one in its folder.
INCIDENTAL = ("/etc/ld.so.conf.d/", "/usr/lib32/", "/usr/libx32/", "/etc/locale.alias")
PAM_MODULE = re.compile(r"^/usr/lib/[^/]+/security/pam_[^/]+\.so$")
PYTHON_PATH_FILE = re.compile(r"^/usr/(local/)?lib/python3[^/]*/dist-packages/[^/]+\.pth$")


def strangers(installed, paths, allowed):
    """{package: a path of it} for each package outside `allowed` that holds one of `paths`."""
    found = {}
    for path in sorted(paths):
        if (canonical(path).startswith(INCIDENTAL) or PAM_MODULE.match(canonical(path))
                or PYTHON_PATH_FILE.match(canonical(path))):
            continue
        owners = installed.owner(path)
        if owners and not owners & allowed:
            for package in owners:
                found.setdefault(package, path)
    return found
