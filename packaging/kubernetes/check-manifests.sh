#!/usr/bin/env bash
# Runs the Deployment in this folder with `podman kube play`, on the image
# packaging/container/check-image.sh built (tagged as the manifest names it), and
# checks what the manifest promises of every replica: it answers /healthz and draws
# a picture on its own address, runs as uid 65534 without capabilities or a way to
# gain privileges, on a read-only root file system with /tmp writable, within the
# memory limit; then `podman kube down` stops them. Every manifest here, with the
# HorizontalPodAutoscaler, the PodDisruptionBudget and the Ingress that podman does
# not run, is then checked against the Kubernetes API's schema.
#
#   check-manifests.sh WORK_DIR     (WORK_DIR: check-image.sh's, with containers.conf)
set -euo pipefail
work=$(cd "${1:?usage: check-manifests.sh WORK_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export CONTAINERS_CONF=$work/containers.conf
manifest=$here/quillfen-serve.yaml

podman tag localhost/quillfen-serve:check localhost/quillfen-serve:latest
# podman complains on standard error that without systemd it cannot time the
# probes it made health checks of; the log is shown when something fails.
log=$work/kube.log
down() { podman kube down "$manifest" >>"$log" 2>&1 || true; }
trap 'down; tail -n 20 "$log"' EXIT
: >"$log"
down
podman kube play "$manifest" >>"$log" 2>&1

replicas=$(sed -n 's/^  replicas: \([0-9]*\)$/\1/p' "$manifest")
port=$(sed -n '/name: PORT/{n;s/.*value: "\([0-9]*\)".*/\1/p}' "$manifest")
pods=$(podman pod ps --filter name=quillfen-serve-pod --format '{{.Name}}' | sort)
[ "$(wc -l <<<"$pods")" = "$replicas" ] || { echo "pods: $pods"; exit 1; }
for pod in $pods; do
    container=$pod-quillfen-serve
    infra=$(podman pod inspect "$pod" --format '{{.InfraContainerID}}')
    address=$(podman inspect "$infra" --format '{{range .NetworkSettings.Networks}}{{.IPAddress}}{{end}}')
    for _ in $(seq 100); do
        curl -fsS -o /dev/null "http://$address:$port/healthz" 2>/dev/null && break
        sleep 0.2
    done
    curl -fsS -o "$work/kube.png" "http://$address:$port/baidu/no-results.png?q=kube"
    file "$work/kube.png" | grep -q 'PNG image data, 659 x 127'

    [ "$(podman exec "$container" id -u)" = 65534 ]
    podman exec "$container" grep -qx 'NoNewPrivs:.1' /proc/1/status
    podman exec "$container" grep -qx 'CapEff:.0000000000000000' /proc/1/status
    # As the service sees its root: mounted read-only (nobody could not write to it
    # anyway, so trying would prove nothing).
    root=$(podman exec "$container" awk '$2 == "/" { print $4 }' /proc/1/mounts)
    [[ $root == ro,* ]] || { echo "$pod: root file system mounted $root"; exit 1; }
    podman exec "$container" sh -c ': >/tmp/written'
    memory=$(podman inspect "$container" --format '{{.HostConfig.Memory}}')
    [ "$memory" = $((448 * 1024 * 1024)) ] || { echo "$pod: memory limit $memory"; exit 1; }
    echo "$pod at $address:$port: /healthz and a picture; uid 65534, no capabilities," \
        "no new privileges, read-only root, /tmp writable, memory limit 448 MiB"
done
down
trap - EXIT
podman rmi localhost/quillfen-serve:latest >/dev/null
echo "podman kube play ran $replicas replicas of the Deployment; podman kube down stopped them"

# The schema of Kubernetes 1.27 (kubernetes-models 4.5.1, which still runs on the
# Node.js of Debian 12): kinds, types, names and required fields, as the API
# server checks them before taking an object.
schema=$work/kubernetes-schema
if [ ! -d "$schema/node_modules/kubernetes-models" ]; then
    npm install --silent --no-audit --no-fund --no-save --prefix "$schema" \
        kubernetes-models@4.5.1 yaml@2.6.1 >/dev/null
fi
NODE_PATH=$schema/node_modules node "$here/validate.cjs" "$here"/*.yaml
