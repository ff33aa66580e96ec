"""What the checks of the shipped tools share: how long a tool may take, how a command is
run, how a value is shown in a failure, and the install of the build tree whose shared
files they check."""
import os
import subprocess

TOOL_SECONDS = 60  # each command, and each wait for a tool


def run(command, **kwargs):
    return subprocess.run(command, check=True, timeout=TOOL_SECONDS, **kwargs)


def shown(value, limit=120):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "...(%d chars)" % len(text)


def add_install_arguments(parser):
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True, help="the build tree to install")
    parser.add_argument("--datadir", required=True, help="CMAKE_INSTALL_DATADIR")
    parser.add_argument("--work", required=True)


def install_tools(args):
    """Installs the build tree into a prefix in the work folder; gives the folder of the
    installed tool files."""
    prefix = os.path.join(args.work, "prefix")
    run([args.cmake, "--install", args.build, "--prefix", prefix], stdout=subprocess.DEVNULL)
    return os.path.join(prefix, args.datadir, "NdvnQvDevTools")
