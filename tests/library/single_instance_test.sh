#!/bin/sh
# Two starts on the same data folder under one session bus: the second presents the first
# window, hands it its file and ends; the first imports the file. A start on other folders is
# a window of its own.
set -eu
exe=$1
pattern=$2
root=$(mktemp -d)
trap 'kill "$first" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root"' EXIT
export HOME="$root/home" XDG_DATA_HOME="$root/data" LIFE_DATA_DIR="$root/library"
mkdir -p "$HOME" "$LIFE_DATA_DIR"
printf '{"theme":"Dark","tour_seen":true}' >"$LIFE_DATA_DIR/preferences.json"
recovery="$XDG_DATA_HOME/quorvane/canvas.life.json"
id="quorvane.Tessaloom.d$(printf %s "$XDG_DATA_HOME/quorvane" | sha256sum | cut -c1-16)"

owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
# Waits up to 20 s for a condition (a shell command).
wait_for() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { echo "timed out: $1"; exit 1; }
    sleep 0.1
  done
}

"$exe" &
first=$!
wait_for "owned $id"

# The second start ends at once, without a window of its own, leaving the first one running.
timeout 20 "$exe" "$pattern"
kill -0 "$first"
wait_for "grep -q '\"name\" : \"Glider\"' '$recovery' 2>/dev/null"

# Another data folder is another instance: it does not hand off.
XDG_DATA_HOME="$root/other" timeout 3 "$exe" "$pattern" && {
  echo "a start on other folders ended instead of opening its own window"
  exit 1
}
kill -0 "$first"
echo "single instance: the second start handed its file to the first window"
