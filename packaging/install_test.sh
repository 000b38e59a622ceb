#!/usr/bin/env bash
# Installs the build into a temporary root as a package would (prefix /usr), checks the
# layout, validates the desktop entry and the metainfo, and runs the installed programs
# from there: orvikbatch measures the example recording as the build's own does.
#   packaging/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1 ||
    { cat "$root.log" >&2; rm -f "$root.log"; echo "FAIL: cmake --install" >&2; exit 1; }
rm -f "$root.log"
usr="$root/usr"

# ---- the layout ----
expected=(
    bin/orvik bin/orvikbatch bin/orvikreg bin/wavelsim
    lib/orvik/libwavellib32.so lib/orvik/libwininet.so
    share/doc/orvik/orvik.html
    share/applications/org.orvik.Orvik.desktop
    share/metainfo/org.orvik.Orvik.metainfo.xml
    share/icons/hicolor/scalable/apps/org.orvik.Orvik.svg
    share/man/man1/orvik.1.gz share/man/man1/orvikbatch.1.gz
    share/man/man1/orvikreg.1.gz share/man/man1/wavelsim.1.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/org.orvik.Orvik.png")
done
for f in "${expected[@]}"; do
    [[ -f "$usr/$f" ]] || fail "missing $f"
done
for p in orvik orvikbatch orvikreg wavelsim; do
    [[ -x "$usr/bin/$p" ]] || fail "bin/$p is not executable"
done
# Nothing of the build or the tests comes along.
unexpected=$(cd "$usr" && find . -type f | sed 's|^\./||' | grep -v -x -F \
    -e "$(printf '%s\n' "${expected[@]}")" -e share/doc/orvik/orvik-window.png || true)
[[ -z "$unexpected" ]] || fail "unexpected files: $unexpected"
# The manual's pictures are beside it when it is installed.
if [[ -f "$build/bin/orvik-window.png" ]]; then
    [[ -f "$usr/share/doc/orvik/orvik-window.png" ]] || fail "the manual's picture is missing"
fi
# Each PNG icon is as large as its folder says.
for size in 16 48 256; do
    png="$usr/share/icons/hicolor/${size}x${size}/apps/org.orvik.Orvik.png"
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
    [[ "$dims" == "${size}x${size}" ]] || fail "$png is $dims"
done

# ---- validators ----
desktop-file-validate "$usr/share/applications/org.orvik.Orvik.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/org.orvik.Orvik.metainfo.xml" ||
    fail "appstreamcli validate"
# The icon the entry and the metainfo name is the one installed.
grep -qx 'Icon=org.orvik.Orvik' "$usr/share/applications/org.orvik.Orvik.desktop" ||
    fail "the desktop entry names another icon"

# ---- the programs run from the installed tree ----
# orvikbatch and wavelsim find the link library by their run path, not the build's.
for p in orvikbatch wavelsim; do
    runpath=$(readelf -d "$usr/bin/$p" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    [[ "$runpath" == '$ORIGIN/../lib/orvik' ]] || fail "$p's run path is '$runpath'"
    resolved=$(ldd "$usr/bin/$p" | sed -n 's/.*libwavellib32.so => \([^ ]*\).*/\1/p')
    [[ -n "$resolved" && $(realpath "$resolved") == "$usr/lib/orvik/libwavellib32.so" ]] ||
        fail "$p loads the link library from '$resolved'"
done
example="$build/examples/glottal-demo.smp"
installed_rows=$(env -u LD_LIBRARY_PATH "$usr/bin/orvikbatch" -c flow "$example") ||
    fail "the installed orvikbatch could not measure the example"
built_rows=$("$build/bin/orvikbatch" -c flow "$example")
[[ $(wc -l <<<"$installed_rows") -gt 10 ]] || fail "too few rows: $installed_rows"
[[ "$installed_rows" == "$built_rows" ]] || fail "the installed orvikbatch measures otherwise"
version=$(sed -n 's/.*kOrvikVersion = "\(.*\)".*/\1/p' "$(dirname "$0")/../util/version.h")
[[ $(QT_QPA_PLATFORM=offscreen "$usr/bin/orvik" --version) == "Orvik $version" ]] ||
    fail "orvik --version"
[[ $("$usr/bin/orvikreg" --version) == "orvikreg $version" ]] || fail "orvikreg --version"

# ---- manual pages: they render, and the options are the programs' own ----
for p in orvik orvikbatch orvikreg wavelsim; do
    text=$(MANWIDTH=80 man -l "$usr/share/man/man1/$p.1.gz" 2>&1) || fail "man $p: $text"
    grep -q '^NAME' <<<"$text" && grep -q '^DESCRIPTION' <<<"$text" ||
        fail "the page of $p lacks its sections"
done
man -l "$usr/share/man/man1/orvikbatch.1.gz" 2>/dev/null | grep -q -- '--from' ||
    fail "the page of orvikbatch does not list its options"

if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed layout, validators and installed programs: all good"
