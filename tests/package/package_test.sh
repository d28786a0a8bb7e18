#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: the ctest test package_deb (registered
# with -DZELK_PACKAGE_TEST=ON): makes the Debian package of the built tree
# BUILD_DIR with CPack into a temporary directory and checks it
# (check_deb.sh). The tree is built before ctest runs, so CPack's install
# step builds nothing.
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
deb=$out/zelk-upd_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package_test: $deb not written" >&2; ls "$out" >&2; exit 1; }
"$here/check_deb.sh" "$deb" "$version"
