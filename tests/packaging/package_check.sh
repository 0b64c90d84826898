#!/usr/bin/env bash
# package_check.sh BUILD_DIR - makes the Debian package of the build in
# BUILD_DIR with cpack into a temporary directory and holds it to lintian:
# no error and no warning that the package's override file does not answer,
# and the files a user looks for in their places. Exit 0 when the package is
# clean, 1 with what is wrong, 77 to skip.
set -u

if [ $# -ne 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
    echo "usage: $0 BUILD_DIR (a configured build with CPackConfig.cmake)" >&2
    exit 2
fi
build_dir=$1
for tool in cpack dpkg-deb lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: needs $tool"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
    exit 1
fi
package=$(find "$work" -maxdepth 1 -name 'veldanox_*.deb' -print -quit)
[ -n "$package" ] || { fail "cpack made no veldanox_*.deb"; exit 1; }

# Lintian's own exit status carries the verdict: an overridden tag is no failure.
if ! lintian --fail-on error,warning "$package" >"$work/lintian.log" 2>&1; then
    fail "lintian found errors or warnings in $(basename "$package"):"
    grep -v '^running with root privileges' "$work/lintian.log"
fi

dpkg-deb -c "$package" | awk '{ print $1, $NF }' >"$work/contents"
for entry in \
    '-rwxr-xr-x ./usr/bin/veldanox' \
    '-rw-r--r-- ./usr/share/man/man1/veldanox.1.gz' \
    '-rw-r--r-- ./usr/share/doc/veldanox/copyright' \
    '-rw-r--r-- ./usr/share/doc/veldanox/changelog.gz' \
    '-rw-r--r-- ./usr/share/bash-completion/completions/veldanox' \
    '-rw-r--r-- ./usr/share/lintian/overrides/veldanox'; do
    grep -qxF -e "$entry" "$work/contents" || fail "the package lacks $entry"
done

# Every override says why, in the comment lines right above it.
dpkg-deb -x "$package" "$work/root"
awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
     !reason { print "an override without a reason: " $0; bad = 1 } END { exit bad }' \
    "$work/root/usr/share/lintian/overrides/veldanox" || fail "the override file gives no reason"

version=$(dpkg-deb -f "$package" Version)
changelog_version=$(gzip -dc "$work/root/usr/share/doc/veldanox/changelog.gz" | sed -n '1s/^veldanox (\([^)]*\)).*/\1/p')
[ "$version" = "$changelog_version" ] || fail "the package is $version, its changelog's latest entry $changelog_version"

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "PASS: $(basename "$package") is clean to lintian"
