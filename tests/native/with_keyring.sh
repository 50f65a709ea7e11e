#!/bin/sh
# Runs a command on a private session bus beside a fresh, unlocked keyring
# daemon whose data lives in a temporary folder. Both are children of this
# script, stopped and reaped by their own process ids afterwards.
set -eu

# Listing a test program's cases, as the build does, needs neither.
if [ "${2:-}" = "--gtest_list_tests" ]; then
    exec "$@"
fi

work=$(mktemp -d)
bus_pid=
keyring_pid=
finish() {
    for pid in $keyring_pid $bus_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT

mkdir -m 700 "$work/data" "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" HOME="$work"
unset DISPLAY WAYLAND_DISPLAY

wait_for() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "$2" >&2
            exit 1
        fi
        sleep 0.1
    done
}

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus-address" &
bus_pid=$!
wait_for '[ -s "$work/bus-address" ]' "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS

# The password on standard input creates and unlocks the login keyring.
printf 'vantrel-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
keyring_pid=$!
wait_for "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'" \
    "the keyring daemon did not appear on the bus"
# Tests stop and continue the daemon to play a keyring that does not answer.
export VANTREL_KEYRING_PID="$keyring_pid"

"$@"
