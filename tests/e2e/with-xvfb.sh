#!/usr/bin/env bash
# Runs a command on its own virtual screen and takes the screen down after.
#   with-xvfb.sh [--screen WxH] [--wm openbox [--wm-config FILE]] command...
# The screen is 1024 x 768 unless asked; with --wm the command runs under a real
# window manager, which frames, places and decorates the windows, set up by FILE
# when given (openbox's rc.xml: its margins stand for a desktop's panel).
set -euo pipefail

screen=1024x768
wm=
wmconfig=()
while (($#)); do
    case $1 in
    --screen) screen=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    --wm-config) wmconfig=(--config-file "$(realpath "$2")"); shift 2 ;;
    *) break ;;
    esac
done

for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
# -noreset: Qt reconnects between programs; a server that resets would drop state.
Xvfb ":$display" -screen 0 "${screen}x24" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wmpid=
runtime=$(mktemp -d)
trap '[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$runtime"' EXIT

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

if [ -n "$wm" ]; then
    "$wm" "${wmconfig[@]}" >/dev/null 2>&1 &
    wmpid=$!
    # A window manager announces itself on the root window once it manages it.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
        { echo "$wm did not start on $DISPLAY" >&2; exit 1; }
fi
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$@"
