#!/usr/bin/env python3
"""The README check's hold of a block to its page's setup (setuppackages.py) against a made-up
trace on this machine, which has every package of the Linux setup: a block whose page names the
demo's setup alone and that runs cpack's `file` and pkg-config, as the pages' two blocks did
before they named them, fails on those two packages and no other; named beside the setup,
they pass; a program run only to be asked its version and the files met only because they are
there (another ABI's library, a PAM module) count for nothing; and a setup option the script
does not know stops the check."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import setuppackages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    source = os.path.abspath(parser.parse_args().source)
    installed = setuppackages.Installed()
    demo = setuppackages.setup_packages(source, "--demo")
    file_program = os.path.realpath(shutil.which("file"))
    pkg_config = os.path.realpath(shutil.which("pkg-config"))
    sh = os.path.realpath(shutil.which("sh"))
    lines = [
        '1 execve("%s", ["sh", "-c", "cpack"], 0x1 /* 3 vars */) = 0' % sh,
        '2 execve("%s", ["file", "-b", "libNdvnQvDevTools.so"], 0x1 /* 3 vars */) = 0'
        % file_program,
        '3 openat(AT_FDCWD</t>, "/usr/bin/pkg-config", O_RDONLY) = 3<%s>' % pkg_config,
        '4 execve("/usr/bin/strace", ["/usr/bin/strace", "--version"], 0x1 /* 3 vars */) = 0',
        '5 openat(AT_FDCWD</t>, "/x", O_RDONLY) = 3</usr/lib32/libstdc++.so.6>',
        '6 openat(AT_FDCWD</t>, "/x", O_RDONLY) = 3</usr/lib/x86_64-linux-gnu/security/'
        'pam_cap.so>',
    ]
    with tempfile.NamedTemporaryFile("w", suffix=".trace", delete=False) as trace:
        trace.write("\n".join(lines) + "\n")
    try:
        paths = setuppackages.traced_paths(trace.name)
    finally:
        os.unlink(trace.name)
    problems = []
    if "/usr/bin/strace" in paths:
        problems.append("a program run only for its version counted")
    base = installed.base()
    found = setuppackages.strangers(installed, paths, base | installed.closure(demo))
    owners = installed.owner(file_program) | installed.owner(pkg_config)
    if set(found) != owners:
        problems.append("the demo's setup alone: flagged %s, expected %s" %
                        (sorted(found), sorted(owners)))
    named = installed.closure(demo + ["file", "pkg-config"])
    if setuppackages.strangers(installed, paths, base | named):
        problems.append("named beside the setup, file and pkg-config still fail")
    wrong = subprocess.run([os.path.join(source, "scripts", "setup-debian.sh"), "--dmeo",
                            "--list"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if wrong.returncode == 0:
        problems.append("the setup script took an option it does not know")
    for problem in problems:
        print(problem)
    if problems:
        sys.exit("the check of a block's packages does not hold it to its setup")
    print("the check of a block's packages flags %s, and only them" % ", ".join(sorted(owners)))


if __name__ == "__main__":
    main()
