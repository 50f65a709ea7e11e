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

# The desktop search: the shell finds the provider by its entry, the bus starts it by its service file.
value() { sed -n "s/^$2=//p" "$1"; }
provider=$share/gnome-shell/search-providers/app.pellory.list.search-provider.ini
service=$share/dbus-1/services/app.pellory.list.SearchProvider.service
[ -f "$provider" ] && [ -f "$service" ] || fail "no search provider entry or no bus service file"
grep -qx '\[Shell Search Provider\]' "$provider" || fail "the search provider entry has no [Shell Search Provider] group"
[ "$(value "$provider" Version)" = 2 ] || fail "the search provider entry is not of version 2"
[ -f "$share/applications/$(value "$provider" DesktopId)" ] || fail "the search provider names no desktop entry of the package"
[ "$(value "$provider" ObjectPath)" = /app/pellory/list/SearchProvider ] || fail "the search provider's object path: $(value "$provider" ObjectPath)"
grep -qx '\[D-BUS Service\]' "$service" || fail "the bus service file has no [D-BUS Service] group"
[ "$(value "$service" Name)" = "$(value "$provider" BusName)" ] || fail "the bus service file starts another name than the entry asks"
exec_path=$(value "$service" Exec)
[[ $exec_path == /usr/* && -x "$work/root$exec_path" ]] || fail "the bus service file starts what the package does not hold: $exec_path"
echo "package ok: $(basename "$deb")"
