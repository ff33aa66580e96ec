#!/usr/bin/env python3
"""Does what the README's "Using it" says, as a new user who copies it would: its shell
commands (install into a prefix, the pkg-config build of the short example, the Debian
package) run as written, with only the source tree, the build folder and the prefix moved into
a fresh folder; then the short example runs and the files and lines it promises are checked.

The CMake fragments of that section are covered by the install_tree and subproject tests."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECTION = "## Using it"
PREFIX = "/opt/ndvnqv"
RUN_SECONDS = 600


def section(readme):
    start = readme.index(SECTION + "\n")
    end = readme.find("\n## ", start + len(SECTION))
    return readme[start:end if end >= 0 else len(readme)]


def blocks(text):
    """The fenced blocks of `text`, as (language, body) in their order."""
    return [(m.group(1), m.group(2))
            for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.S | re.M)]


def run(command, cwd, env):
    print("$ " + command, flush=True)
    done = subprocess.run(command, shell=True, cwd=cwd, env=env, timeout=RUN_SECONDS,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit("failed with status %d:\n%s" % (done.returncode, done.stdout))
    return done.stdout


def expect(condition, what):
    if not condition:
        sys.exit("the README's example does not do what it says: " + what)
    print("ok: " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    source = os.path.abspath(args.source)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        found = blocks(section(readme.read()))
    examples = [body for language, body in found if language == "cpp"]
    commands = [body for language, body in found if language == "sh"]
    expect(len(examples) == 1, "one C++ example in %r" % SECTION)
    expect(len(commands) >= 3, "the install, pkg-config and package commands are there")

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    work = tempfile.mkdtemp(dir=args.work)
    prefix = os.path.join(work, "opt-ndvnqv")
    with open(os.path.join(work, "main.cpp"), "w", encoding="utf-8") as main_cpp:
        main_cpp.write(examples[0])

    env = dict(os.environ, CXX=args.compiler,
               CMAKE_BUILD_PARALLEL_LEVEL=str(os.cpu_count() or 2))
    for body in commands:
        # The commands' own relative paths (build/release, main.cpp) land in the work folder.
        script = body.replace("-S .", "-S " + source).replace(PREFIX, prefix)
        run(script, work, env)

    # `c++` is the name the pkg-config line uses: it must give a program that runs.
    program = os.path.join(work, "a.out")
    expect(os.path.exists(program), "the pkg-config line builds the example")
    debs = [name for name in os.listdir(os.path.join(work, "build", "release"))
            if name.endswith(".deb")]
    expect(len(debs) == 1, "cpack makes one Debian package")

    running = os.path.join(work, "run")
    os.makedirs(running)
    output = subprocess.run([program], cwd=running, env={}, timeout=60, check=True,
                            stdout=subprocess.PIPE, text=True).stdout

    process_log = os.path.join(running, "logs", "NordvaneTovix.log")
    expect(os.path.exists(process_log), "logs/NordvaneTovix.log is written")
    with open(process_log, encoding="utf-8") as log:
        lines = log.read().splitlines()
    expect(len(lines) == 4, "the process-wide log holds the banner's three lines and one more")
    expect(all(line.startswith('event="SimpleEvent", timestamp="') for line in lines),
           "every line is a record")
    expect(lines[-1].endswith(', message="cache ready"'), "the last line is the message")

    own_log = os.path.join(running, "import.log")
    with open(own_log, encoding="utf-8") as log:
        own = log.read().splitlines()
    expect(len(own) == 1 and own[0].endswith(', message="row 17 skipped"'),
           "import.log holds the deferred message")

    expect(re.fullmatch(r"load: \d+(\.\d+)? ms\n(parse \d+\.\d index \d+\.\d )\n?", output)
           is not None, "the timers print what the comments show (got %r)" % output)
    print("the README's commands and example do what they say")


if __name__ == "__main__":
    main()
