#!/usr/bin/env bash
# Builds the quillfen-serve image (build-image.sh), runs it under podman with the
# host's network on a port given by PORT, checks its health check, fetches pictures
# with curl and compares them with the command line's bytes, checks what the image
# holds, then stops it and checks that SIGTERM ended it with exit code 0.
#
#   check-image.sh DEB_DIR WORK_DIR QUILLFEN     (QUILLFEN: a built quillfen program)
#
# Needs root. On machines like this one podman needs the runc runtime and ulimits
# no higher than the host's hard limits (its default nofile is refused with
# "error setting rlimit type 7"): both go into the containers.conf written here.
set -euo pipefail
debs=${1:?usage: check-image.sh DEB_DIR WORK_DIR QUILLFEN}
work=${2:?usage: check-image.sh DEB_DIR WORK_DIR QUILLFEN}
quillfen=$(realpath "${3:?usage: check-image.sh DEB_DIR WORK_DIR QUILLFEN}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)

export CONTAINERS_CONF=$work/containers.conf
cat >"$CONTAINERS_CONF" <<EOF
[containers]
default_ulimits = ["nofile=$(ulimit -Hn):$(ulimit -Hn)", "nproc=4096:4096"]

[engine]
runtime = "runc"
EOF

image=localhost/quillfen-serve:check
"$here/build-image.sh" "$debs" "$work" "$image"

name=quillfen-serve-check
out=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-image.XXXXXX")
cleanup() {
    podman rm -f -t 0 "$name" >/dev/null 2>&1 || true
    rm -rf "$out"
}
trap cleanup EXIT
podman rm -f -t 0 "$name" >/dev/null 2>&1 || true

# What the image holds: no Qt Widgets, no apt lists, no documentation but licences,
# every library the service links.
inside() {
    podman run --rm --network=host --no-healthcheck --user 0 --entrypoint "$1" "$image" "${@:2}"
}
packages=$(inside dpkg-query -W -f '${Package}\n')
if grep -x 'libqt6widgets6.*' <<<"$packages"; then echo "the image holds Qt Widgets"; exit 1; fi
grep -qx quillfen-serve <<<"$packages"
extra=$(inside sh -c 'find /var/lib/apt/lists /usr/share/doc -type f ! -name lock ! -name copyright
    ldd /usr/bin/quillfen-serve | grep "not found" || true')
[ -z "$extra" ] || { printf 'the image holds:\n%s\n' "$extra"; exit 1; }
[ "$(podman run --rm --network=host --no-healthcheck --entrypoint id "$image" -u)" = 65534 ]
echo "the image: $(wc -l <<<"$packages") packages, no Qt Widgets, no apt lists, no documentation," \
    "runs as uid 65534, $(podman image inspect --format '{{.Size}}' "$image") bytes"

# A free port on the host, as the service itself picks one.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Without systemd, podman cannot time the health checks and says so; they are run
# by hand below.
podman run -d --name "$name" --network=host -e PORT="$port" "$image" --workers 1 \
    >/dev/null 2>"$out/run.log" || { cat "$out/run.log"; exit 1; }
for _ in $(seq 100); do
    curl -fsS -o /dev/null "http://127.0.0.1:$port/healthz" 2>/dev/null && break
    sleep 0.2
done
podman healthcheck run "$name"
echo "the container answers /healthz on port $port, and its health check passes"

query=q=%E6%B5%8B%E8%AF%95\&s=%E4%B8%80+%E4%BA%8C
headless=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen)
for format in bmp png; do
    curl -fsS -o "$out/served.$format" "http://127.0.0.1:$port/google/did-you-mean.$format?$query"
    "${headless[@]}" "$quillfen" --output - --format "$format" --engine google \
        --query 测试 --suggestions '一 二' >"$out/drawn.$format"
    cmp "$out/served.$format" "$out/drawn.$format"
done
echo "the container serves the command line's BMP and PNG to the byte"

podman stop -t 20 "$name" >/dev/null 2>>"$out/run.log"
status=$(podman inspect --format '{{.State.ExitCode}}' "$name")
[ "$status" = 0 ] || { podman logs "$name" | tail; echo "exit code $status after SIGTERM"; exit 1; }
echo "SIGTERM stopped the container's quillfen-serve (PID 1) with exit code 0"
