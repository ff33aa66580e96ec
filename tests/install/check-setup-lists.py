#!/usr/bin/env python3
"""Checks what the README's "The commands" says each setup installs against the setup script:
each item that names `scripts/setup-debian.sh [option]` and "N packages" lists, in code
spans after a colon, exactly the packages that `scripts/setup-debian.sh [option]
--list` names, N of them; and every option of the script has such an item but --bench, which
docs/benchmark.md names."""

import argparse
import os
import re
import subprocess
import sys

ITEM = re.compile(r"^- (.*?)(?=^- |\Z)", re.S | re.M)
SETUP = re.compile(r"runs `scripts/setup-debian\.sh( --\w+)?`")
COUNT = re.compile(r"(\d+) packages:")
# The list that ends an item's sentence: code spans apart by commas, after a colon.
NAMES = re.compile(r":\s+((?:`[^`]+`,\s+)*`[^`]+`)[.;]")


def listed(source, option):
    command = [os.path.join(source, "scripts", "setup-debian.sh")] + \
        ([option] if option else []) + ["--list"]
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout.split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the top of the source tree")
    source = os.path.abspath(parser.parse_args().source)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    start = text.index("## The commands\n")
    section = text[start:text.index("\n## ", start + 3)]
    problems = []
    seen = set()
    for item in ITEM.findall(section):
        setup, count = SETUP.search(item), COUNT.search(item)
        if not setup or not count:
            continue
        option = (setup.group(1) or "").strip()
        seen.add(option)
        lists = NAMES.findall(item)
        named = re.findall(r"`([^`]+)`", lists[-1]) if lists else []
        expected = listed(source, option)
        what = "scripts/setup-debian.sh" + (" " + option if option else "")
        if sorted(named) != sorted(expected):
            problems.append("%s: the README lists %s, the script %s" % (what, named, expected))
        if int(count.group(1)) != len(expected):
            problems.append("%s: the README says %s packages, the script names %d" %
                            (what, count.group(1), len(expected)))
    for option in ("", "--demo", "--windows"):
        if option not in seen:
            problems.append("the README lists no packages for scripts/setup-debian.sh %s" % option)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit("the README's package lists are not the setup script's")
    print("the README's package lists are the setup script's: %s" % ", ".join(
        "%s %d" % (option or "(Linux)", len(listed(source, option))) for option in sorted(seen)))


if __name__ == "__main__":
    main()
