#!/usr/bin/env bash
# Runs a command on its own virtual 1024 x 768 screen and takes the screen down after.
set -euo pipefail

for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
# -noreset: Qt reconnects between programs; a server that resets would drop state.
Xvfb ":$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
runtime=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$runtime"' EXIT

# Private folders for everything the programs keep (Qt's file dialog writes its
# history to QtProject.conf): nothing lands in the home of whoever runs the tests.
mkdir -m 700 "$runtime/run" "$runtime/config" "$runtime/data" "$runtime/cache"
export DISPLAY=":$display" XDG_RUNTIME_DIR="$runtime/run" XDG_CONFIG_HOME="$runtime/config" \
    XDG_DATA_HOME="$runtime/data" XDG_CACHE_HOME="$runtime/cache"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$@"
