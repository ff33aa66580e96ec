#!/bin/sh
# Installs what a fresh Debian machine lacks for building and testing the library. As root it
# installs with apt-get; otherwise it prints the command and stops.
#   setup-debian.sh --demo      only what the demo needs: the compiler, CMake, Ninja and
#                               Boost's libraries
#   setup-debian.sh             what the Linux stages need, the benchmark's peer loggers
#                               among them (its smoke run covers every row)
#   setup-debian.sh --bench     that, and the chart's plotting library that
#                               scripts/bench.sh needs
#   setup-debian.sh --windows   only what the Windows stage needs: the mingw-w64 cross
#                               compiler and wine, Boost's headers,
#                               GoogleTest's source, clang-tidy with jq for its lint,
#                               and python3 with strace for the check of its page's block
# With --list as well it only prints the packages it names, one a line (the pages' check
# compares them with what the pages say).
set -eu

variant=""
list=""
for argument in "$@"; do
    case "$argument" in
        --list) list=yes ;;
        --demo | --windows | --bench) variant=$argument ;;
        *) echo "setup-debian.sh: unknown option $argument" >&2; exit 2 ;;
    esac
done

if [ "$variant" = "--demo" ]; then
    packages="cmake ninja-build g++ libboost-filesystem-dev libboost-date-time-dev"
elif [ "$variant" = "--windows" ]; then
    packages="cmake ninja-build binutils g++-mingw-w64-x86-64-posix wine64 wine
libboost-date-time-dev libgtest-dev clang-tidy jq python3 strace"
else
    packages="cmake ninja-build g++ clang libclang-rt-14-dev binutils pkg-config
libboost-filesystem-dev libboost-date-time-dev libgtest-dev libgmock-dev libbenchmark-dev
valgrind clang-tidy clang-format dpkg-dev file
lnav rsyslog rsyslog-relp logrotate jq python3 postgresql openssl strace
libspdlog-dev libboost-log-dev libgoogle-glog-dev"
    if [ "$variant" = "--bench" ]; then
        packages="$packages python3-matplotlib"
    fi
fi
if [ -n "$list" ]; then
    # shellcheck disable=SC2086 # a list of package names
    printf '%s\n' $packages
    exit 0
fi

missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing:$missing" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "    apt-get install -y$missing" >&2
    exit 1
fi
echo "installing:$missing"
# shellcheck disable=SC2086 # a list of package names
DEBIAN_FRONTEND=noninteractive apt-get install -y $missing ||
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $missing; }
