#!/bin/sh
# Makes the Debian package of the build tree with cpack and reads it back: it holds exactly
# the files `cmake --install` puts in a prefix, its fields name the project, and it depends on
# the Debian package of every library its own libraries link, and on no other.
# Usage: check-deb.sh <build dir> <version>
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name '*.deb')
test -n "$deb" || { echo "cpack made no .deb"; exit 1; }

# The contents: what `cmake --install` puts under the package's prefix.
prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $6 }' | sort >"$work/packaged"
if ! diff -u "$work/installed" "$work/packaged"; then
    echo "the package's files (+) differ from the installed ones (-)"; exit 1
fi
for file in "lib/libNdvnQvDevTools.so.1" "include/NdvnQvDevTools/Version.h" \
    "lib/cmake/NdvnQvDevTools/NdvnQvDevToolsConfig.cmake" "lib/pkgconfig/NdvnQvDevTools.pc" \
    "share/NdvnQvDevTools/lnav/ndvnqv_log.json" \
    "share/NdvnQvDevTools/rsyslog/ndvnqv-to-json.conf"; do
    grep -q "/$file\$" "$work/packaged" || { echo "the package holds no $file"; exit 1; }
done

field() { dpkg-deb -f "$deb" "$1"; }
test "$(field Package)" = ndvnqvdevtools || { echo "Package: $(field Package)"; exit 1; }
test "$(field Version)" = "$version" || { echo "Version: $(field Version), not $version"; exit 1; }
test "$(field Architecture)" = "$(dpkg --print-architecture)" || { echo "Architecture: $(field Architecture)"; exit 1; }

# The dependencies: the owner of every library that a library in the package links and the
# package does not hold itself, found through the loader from the unpacked files.
dpkg-deb -x "$deb" "$work/root"
: >"$work/owners"
find "$work/root" -type f -name '*.so*' >"$work/libraries"
while read -r library; do
    ldd "$library" >"$work/ldd"
    if grep 'not found' "$work/ldd"; then echo "${library#"$work/root"} cannot load the above"; exit 1; fi
    for name in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        # "name => path (address)", or for the loader itself "path (address)".
        path=$(awk -v name="$name" '$1 == name { print $3; exit }
            { base = $1; sub(".*/", "", base); if (base == name) { print $1; exit } }' "$work/ldd")
        case "$path" in "$work/root"/*) continue ;; esac
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")")
        echo "${owner%%:*}" >>"$work/owners"
    done
done <"$work/libraries"
sort -u "$work/owners" >"$work/expected"
field Depends | tr ',' '\n' | sed 's/^ *//; s/[ :(].*//' | sort -u >"$work/depends"
if ! diff -u "$work/expected" "$work/depends"; then
    echo "Depends (+) differs from the owners of the linked libraries (-)"; exit 1
fi
echo "$(basename "$deb"): $(wc -l <"$work/packaged") files, Depends: $(field Depends)"
