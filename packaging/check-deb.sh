#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with apt as a
# user would, starts the installed program headless and removes the package
# again. Needs root.
set -euo pipefail
build=${1:?usage: check-deb.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
cd "$build"
rm -f quillfen_*.deb
cpack -G DEB >/dev/null
deb=$(ls quillfen_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ */  depends: /'
# Any error or warning fails; information tags are shown and pass.
lint=0
report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || lint=$?
printf '%s\n' "$report" | grep -v 'running with root privileges' || true
if [ "$lint" != 0 ]; then echo "lintian: errors or warnings (exit $lint)"; exit 1; fi
echo "lintian: no errors, no warnings"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "./$deb" >/dev/null
out=$(mktemp -d)
serve=
# Whatever fails below: no service left running, no scratch files, no package.
cleanup() {
    [ -z "$serve" ] || kill "$serve" 2>/dev/null || true
    rm -rf "$out"
    apt-get remove -y quillfen >/dev/null
}
trap cleanup EXIT
# The installed programs keep their settings and caches out of the home folder.
export XDG_CONFIG_HOME=$out/config XDG_CACHE_HOME=$out/cache XDG_DATA_HOME=$out/data \
    XDG_RUNTIME_DIR=$out/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
/usr/bin/quillfen --version
man -w quillfen quillfen-serve
test -f "$(pkg-config --variable=completionsdir bash-completion)/quillfen"
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/quillfen --output "$out/x.png" --engine google --style no-results --query 测试
file "$out/x.png" | grep -q 'PNG image data, 659 x 127'
echo "the installed program renders a picture"

# The installed service on a loopback port of its choosing: its BMP is the command
# line's to the byte, and SIGTERM ends it with exit code 0.
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/quillfen-serve --listen 127.0.0.1:0 --workers 1 \
    2>"$out/serve.log" &
serve=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$out/serve.log"; exit 1; }
curl -fsS -o "$out/served.bmp" "http://127.0.0.1:$port/baidu/did-you-mean.bmp"
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/quillfen --output - --format bmp >"$out/drawn.bmp"
cmp "$out/served.bmp" "$out/drawn.bmp"
kill -TERM "$serve"
status=0
wait "$serve" || status=$?
serve=
[ "$status" = 0 ] || { echo "quillfen-serve exited with $status after SIGTERM"; exit 1; }
echo "the installed service on port $port serves the command line's BMP, and stops on SIGTERM"

# Start what the installed desktop entry starts, on a virtual screen, wait for
# the main window, and check that docks can tie it to the entry: its WM_CLASS
# class is the entry's StartupWMClass.
entry=/usr/share/applications/example.tamvek.Quillfen.desktop
export command=$(sed -n 's/^Exec=//p' "$entry")
export wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
"$here/../tests/e2e/with-xvfb.sh" sh -c '
    $command &
    program=$!
    window=$(timeout 20 xdotool search --sync --name "^Quillfen 1.1" | head -n 1)
    class=$(xprop -id "$window" WM_CLASS | sed -n "s/.*, \"\(.*\)\"$/\1/p")
    kill $program
    echo "window $window, WM_CLASS class \"$class\", StartupWMClass \"$wmclass\""
    [ -n "$window" ] && [ "$class" = "$wmclass" ]'
echo "the desktop entry starts Quillfen and names its window class"
