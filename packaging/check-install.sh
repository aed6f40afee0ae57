#!/usr/bin/env bash
# Installs the quillfen and quillfen-serve packages in DEB_DIR with apt as a user
# would, runs what they installed, then upgrades them to a higher version, removes
# and purges them, and checks what the maintainer scripts asked of systemd and that
# nothing of ours is left. Needs root; changes the machine's packages.
#
# systemd is not PID 1 on a build machine or in CI, so the maintainer scripts would
# skip every call to it. They run here in a private mount namespace where
# /run/systemd/system exists (systemd's own sign that it runs), where policy-rc.d
# lets services start (a container's says no to all), and with a stand-in
# systemctl that writes down what it is asked to do, answers is-enabled from the
# unit links as the real one does offline, and says the service runs once the test
# has "started" it. deb-systemd-helper and deb-systemd-invoke are the real ones,
# and so are the links they make and remove.
set -euo pipefail
debs=$(cd "${1:?usage: check-install.sh DEB_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QUILLFEN_IN_NAMESPACE:-}" ]; then
    export QUILLFEN_IN_NAMESPACE=1
    exec unshare --mount --propagation private "$0" "$@"
fi

# Named apart from mktemp's tmp.*, which cleanups of other programs sweep on a
# shared machine.
work=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-install.XXXXXX")
serve=
# Whatever fails below: no service left running, no scratch files, no package.
cleanup() {
    [ -z "$serve" ] || kill "$serve" 2>/dev/null || true
    dpkg --purge quillfen quillfen-serve >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p /run/systemd
mount -t tmpfs quillfen-check /run/systemd
mkdir /run/systemd/system "$work/stubs"
if [ -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 0\n' >"$work/policy-rc.d"
    chmod +x "$work/policy-rc.d"
    mount --bind "$work/policy-rc.d" /usr/sbin/policy-rc.d
fi
calls=$work/systemd-calls
running=$work/running
cat >"$work/stubs/systemctl" <<STUB
#!/bin/sh
case " \$* " in
    *" is-enabled "*) shift; exec /usr/bin/systemctl --root=/ "\$@" ;;
    *" is-active "*) [ -e "$running" ] ;;
    *) echo "systemctl \$*" >>"$calls" ;;
esac
STUB
chmod +x "$work/stubs/systemctl"
: >"$calls"
export PATH=$work/stubs:$PATH DEBIAN_FRONTEND=noninteractive
# apt gives dpkg a PATH of its own unless told.
apt=(apt-get -y -o "DPkg::Path=$PATH")
# calls_were STEP EXPECTED...: the calls since the last step, one a line.
calls_were() {
    local step=$1
    shift
    if [ "$(cat "$calls")" != "$(printf '%s\n' "$@")" ]; then
        printf 'on %s, systemd was asked:\n%s\nexpected:\n' "$step" "$(cat "$calls")"
        printf '%s\n' "$@"
        exit 1
    fi
    echo "on $step, systemd was asked: $(paste -sd ';' "$calls")"
    : >"$calls"
}
unit=quillfen-serve.service
wants=/etc/systemd/system/multi-user.target.wants/$unit

version=$(dpkg-deb -f "$(ls "$debs"/quillfen_*.deb)" Version)
"${apt[@]}" install "$debs/quillfen_${version}_"*.deb "$debs/quillfen-serve_${version}_"*.deb \
    >/dev/null
# The postinst asks deb-systemd-invoke to start the unit, which starts no disabled one.
calls_were install "systemctl --system daemon-reload"
[ ! -e "$wants" ] || { echo "the package enabled $unit"; exit 1; }
[ "$(/usr/bin/systemctl --root=/ is-enabled "$unit")" = disabled ]
# The unit is packaging/systemd's, not a copy that drifted from it.
cmp /lib/systemd/system/$unit "$here/systemd/$unit"
echo "installed $version; $unit is installed, not enabled and not started"

# What each package pulls in: the service none of Qt Widgets, by package or by link.
widgets=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances quillfen-serve | grep -c 'libqt6widgets' || true)
[ "$widgets" = 0 ] || { echo "quillfen-serve depends on Qt Widgets"; exit 1; }
if ldd /usr/bin/quillfen-serve | grep -i widgets; then exit 1; fi
echo "quillfen-serve pulls in no Qt Widgets, neither as a package nor as a library"

# The installed programs keep their settings and caches out of the home folder.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data \
    XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
/usr/bin/quillfen --version
man -w quillfen quillfen-serve >/dev/null
"$here/check-completion.sh" /usr/share/bash-completion/completions /usr/bin >/dev/null
headless=(env -u DISPLAY -u WAYLAND_DISPLAY)
"${headless[@]}" /usr/bin/quillfen --output "$work/x.png" --engine google --style no-results \
    --query 测试
file "$work/x.png" | grep -q 'PNG image data, 659 x 127'
echo "the installed program renders a picture; the manual pages and completions are found"

# The installed service on a loopback port of its choosing: its BMP is the command
# line's to the byte, and SIGTERM ends it with exit code 0.
"${headless[@]}" /usr/bin/quillfen-serve --listen 127.0.0.1:0 --workers 1 2>"$work/serve.log" &
serve=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/serve.log"; exit 1; }
curl -fsS -o "$work/served.bmp" "http://127.0.0.1:$port/baidu/did-you-mean.bmp"
"${headless[@]}" /usr/bin/quillfen --output - --format bmp >"$work/drawn.bmp"
cmp "$work/served.bmp" "$work/drawn.bmp"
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

# The operator enables and starts the service, as the README says.
/usr/bin/systemctl --root=/ enable "$unit" 2>/dev/null
[ -L "$wants" ]
touch "$running"

# An upgrade: the same packages with a higher version number. The running service
# is restarted, and stays enabled.
newer=$version+1
for package in quillfen quillfen-serve; do
    dpkg-deb -R "$debs/${package}_${version}_"*.deb "$work/$package"
    sed -i "s/^Version: .*/Version: $newer/" "$work/$package/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$work/$package" "$work/${package}_${newer}.deb" >/dev/null
done
"${apt[@]}" install "$work/quillfen_${newer}.deb" "$work/quillfen-serve_${newer}.deb" >/dev/null
[ "$(dpkg-query -W -f '${Version}' quillfen-serve)" = "$newer" ]
calls_were upgrade "systemctl --system daemon-reload" "systemctl --quiet --system restart $unit"
[ -L "$wants" ] || { echo "the upgrade disabled $unit"; exit 1; }
echo "upgraded to $newer; the running $unit was restarted and is still enabled"

# What systemd would have made for the service while it ran (DynamicUser= keeps
# its cache under private/).
mkdir -p /var/cache/private/quillfen-serve/fontconfig
ln -s private/quillfen-serve /var/cache/quillfen-serve
"${apt[@]}" remove quillfen quillfen-serve >/dev/null
calls_were remove "systemctl stop $unit" "systemctl --system daemon-reload"
# apt no longer knows packages installed from files once they are removed; quillfen,
# without maintainer scripts or configuration files, is gone already.
dpkg --purge quillfen-serve >/dev/null
# deb-systemd-helper purge removes the links, then has systemd read the units again.
calls_were purge "systemctl daemon-reload"
# Nothing of ours is left: no unit, no enablement link or state, no cache, no file.
left=$(find /etc /lib /usr /var /opt /srv -xdev \
    \( -path /var/lib/containers -o -path /var/tmp -o -path /var/log \) -prune -o \
    -iname '*quillfen*' -print)
if [ -n "$left" ]; then printf 'left after purge:\n%s\n' "$left"; exit 1; fi
echo "removed and purged: nothing of quillfen or quillfen-serve is left"
