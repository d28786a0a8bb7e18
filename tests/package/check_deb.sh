#!/usr/bin/env bash
# check_deb.sh DEB VERSION: unpacks the Debian package DEB (dpkg -x, dpkg -I)
# into a temporary directory and checks it: the control fields, the exact
# list of files, both binaries executable with every shared library found,
# `jet --version` printing VERSION, the desktop entry (desktop-file-validate
# where installed), the 32x32 PNG icon, both man pages gzipped and formatting
# without warnings (groff, man -l), every jet command in its man page, and
# the copyright file. Prints every failed check; exits 1 if any failed.
set -uo pipefail
deb=$1 version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0

fail() { echo "check_deb: $*" >&2; failures=$((failures + 1)); }

if ! dpkg -I "$deb" >"$work/info" 2>&1 || ! dpkg -x "$deb" "$root" 2>>"$work/info"; then
    cat "$work/info" >&2
    fail "$deb could not be unpacked"
    exit 1
fi

# Control fields.
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = zelk-upd ] || fail "Package is '$(field Package)', not zelk-upd"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)', not $(dpkg --print-architecture)"
for name in Maintainer Section Description; do
    [ -n "$(field $name)" ] || fail "no $name field"
done
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6widgets6 qt6-qpa-plugins; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps not run?): $depends"
done
[ "$(sed -n '/^ Description:/,$p' "$work/info" | wc -l)" -gt 2 ] || fail "no long description"

# The exact list of files: nothing missing, nothing stray.
expected="usr/bin/ZELK_UPD
usr/bin/jet
usr/share/applications/zelk_upd.desktop
usr/share/doc/zelk-upd/copyright
usr/share/icons/hicolor/32x32/apps/zelk_upd.png
usr/share/man/man1/jet.1.gz
usr/share/man/man1/zelk_upd.1.gz"
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
    fail "the files differ from the expected list (< expected, > packaged):"
    diff <(echo "$expected") <(echo "$actual") >&2
fi

# Binaries.
for bin in ZELK_UPD jet; do
    path=$root/usr/bin/$bin
    [ -x "$path" ] || { fail "usr/bin/$bin missing or not executable"; continue; }
    if ldd "$path" | grep -q 'not found'; then
        fail "usr/bin/$bin needs libraries not found: $(ldd "$path" | grep 'not found' | tr -s ' \t' ' ')"
    fi
done
if [ -x "$root/usr/bin/jet" ]; then
    got=$("$root/usr/bin/jet" --version 2>&1)
    [ "$got" = "jet (ZELK_UPD) $version" ] || fail "jet --version printed '$got'"
fi

# Desktop entry and icon.
desktop=$root/usr/share/applications/zelk_upd.desktop
if [ -f "$desktop" ]; then
    if command -v desktop-file-validate >/dev/null 2>&1; then
        # Hints and warnings count as failures too.
        if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
            fail "desktop-file-validate: $out"
        fi
    else
        echo "check_deb: desktop-file-validate not installed; desktop entry not validated" >&2
    fi
    grep -qx 'Exec=ZELK_UPD' "$desktop" || fail "the desktop entry does not start ZELK_UPD"
fi
icon=$root/usr/share/icons/hicolor/32x32/apps/zelk_upd.png
if [ -f "$icon" ]; then
    # PNG signature, then the IHDR chunk's width and height (big-endian).
    header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "the icon is no PNG"
    [ "${header:32:16}" = 0000002000000020 ] || fail "the icon is not 32x32 (IHDR ${header:32:16})"
fi

# Man pages.
for page in zelk_upd jet; do
    gz=$root/usr/share/man/man1/$page.1.gz
    [ -f "$gz" ] || continue
    gzip -t "$gz" 2>/dev/null || { fail "$page.1.gz is not gzip"; continue; }
    ! zgrep -q '@PROJECT_VERSION@' "$gz" || fail "$page.1.gz: version not filled in"
    zgrep -q "^\.TH .*\"ZELK_UPD $version\"" "$gz" || fail "$page.1.gz: .TH does not name version $version"
    if command -v groff >/dev/null 2>&1; then
        if ! out=$(zcat "$gz" | groff -man -Tutf8 -ww -z 2>&1) || [ -n "$out" ]; then
            fail "$page.1.gz: groff: $out"
        fi
    fi
    if command -v man >/dev/null 2>&1; then
        out=$(MANWIDTH=80 man -l "$gz" 2>&1 >/dev/null) || fail "$page.1.gz: man -l failed: $out"
    fi
done
if [ -x "$root/usr/bin/jet" ] && [ -f "$root/usr/share/man/man1/jet.1.gz" ]; then
    "$here/check_man_commands.sh" "$root/usr/bin/jet" "$root/usr/share/man/man1/jet.1.gz" ||
        fail "the jet man page does not match the tool's commands"
fi

[ -s "$root/usr/share/doc/zelk-upd/copyright" ] || fail "copyright file missing or empty"

if [ "$failures" -gt 0 ]; then
    echo "check_deb: $deb: $failures check(s) failed" >&2
    exit 1
fi
echo "check_deb: $deb: ok"
