#!/usr/bin/env bash
# The Debian package as a user would install it: built with CPack, unpacked
# into a temporary root, its desktop entry and metadata validated, its icons
# at their sizes, its libraries computed, and its program run.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends == *libwebkit2gtk-4.1-0* && $depends == *libgtk-3-0* ]] || fail "Depends not computed from the binary: $depends"

dpkg -x "$deb" "$work/root"
share=$work/root/usr/share
desktop-file-validate "$share/applications/app.pellory.list.desktop"
appstreamcli validate --no-net "$share/metainfo/app.pellory.list.metainfo.xml" > /dev/null \
  || appstreamcli validate --no-net "$share/metainfo/app.pellory.list.metainfo.xml" >&2 || fail "metadata does not validate"
grep -q "<release version=\"$("$work/root/usr/bin/vantrel" --version | awk '{print $2}')\"" "$share/metainfo/app.pellory.list.metainfo.xml" \
  || fail "the metadata's release is not the program's version"
for size in 16 24 32 48 64 128 256 512; do
  icon=$share/icons/hicolor/${size}x${size}/apps/app.pellory.list.png
  [[ $(file -b "$icon") == "PNG image data, $size x $size,"* ]] || fail "icon at $size px: $(file -b "$icon" 2>&1)"
done
[ -f "$share/icons/hicolor/scalable/apps/app.pellory.list.svg" ] || fail "no scalable icon"
"$work/root/usr/bin/vantrel" --version | grep -q '^vantrel ' || fail "the unpacked program does not run"
echo "package ok: $(basename "$deb")"
