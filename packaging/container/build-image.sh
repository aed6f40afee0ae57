#!/usr/bin/env bash
# Makes the quillfen-serve container image from Debian's packages and our own
# quillfen-serve package alone, without any image registry: mmdebstrap lays out a
# minimal Debian 12 with the package installed, buildah turns that tree into an
# image. Containerfile says the same for those who start from a registry's Debian.
#
#   build-image.sh DEB_DIR WORK_DIR [IMAGE]     (IMAGE: localhost/quillfen-serve:latest)
#
# Needs root (mmdebstrap's root mode) and Debian's mirror. The root file system is
# kept in WORK_DIR and made again only when the package or the recipe changed.
set -euo pipefail
debs=$(cd "${1:?usage: build-image.sh DEB_DIR WORK_DIR [IMAGE]}" && pwd)
work=${2:?usage: build-image.sh DEB_DIR WORK_DIR [IMAGE]}
image=${3:-localhost/quillfen-serve:latest}
here=$(cd "$(dirname "$0")" && pwd)
deb=$(ls "$debs"/quillfen-serve_*_"$(dpkg --print-architecture)".deb)
mkdir -p "$work"
rootfs=$work/rootfs-$(sha256sum "$deb" "$0" "$here/dpkg-excludes" | sha256sum | cut -c1-16).tar

if [ ! -f "$rootfs" ]; then
    rm -f "$work"/rootfs-*.tar
    # The essential packages (no apt), our package and what it depends on, and the
    # faces the pictures are drawn with (our package only recommends them). The
    # merged-usr hook lays out /usr as debootstrap does, so usrmerge and the perl
    # it needs stay out; file-mirror-automount shows our .deb to dpkg inside.
    partial=${rootfs%.tar}.partial.tar
    mmdebstrap --mode=root --variant=essential --logfile="$work/mmdebstrap.log" \
        --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
        --include="$deb" --include=fonts-liberation2,fonts-noto-cjk \
        --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
        --dpkgopt="$here/dpkg-excludes" \
        --customize-hook='rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/* "$1"/var/log/*' \
        bookworm "$partial" \
        "deb http://deb.debian.org/debian bookworm main" \
        "deb http://deb.debian.org/debian bookworm-updates main" \
        "deb http://deb.debian.org/debian-security bookworm-security main" \
        >>"$work/mmdebstrap.log" 2>&1 || { tail -n 30 "$work/mmdebstrap.log"; exit 1; }
    mv "$partial" "$rootfs"
fi

# The Docker format, because the OCI one has no place for the health check.
container=$(buildah from --format docker scratch)
trap 'buildah rm "$container" >/dev/null' EXIT
buildah add --quiet "$container" "$rootfs" /
buildah copy --quiet --chmod 755 "$container" "$here/healthz" /usr/local/bin/quillfen-healthz
version=$(dpkg-deb -f "$deb" Version)
# nobody: no home, no shell, owns nothing; a number, so that Kubernetes can check
# runAsNonRoot. The port comes from PORT; arguments after the image name are
# quillfen-serve's own (--workers 2). The shell hands over with exec, so
# quillfen-serve is PID 1 and takes SIGTERM itself.
buildah config \
    --user 65534:65534 \
    --env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    --env PORT=8080 \
    --env HOME=/tmp \
    --port 8080/tcp \
    --entrypoint '["/bin/sh", "-c", "exec /usr/bin/quillfen-serve --listen \"0.0.0.0:${PORT}\" \"$@\"", "quillfen-serve"]' \
    --cmd '[]' \
    --stop-signal SIGTERM \
    --healthcheck 'CMD /usr/local/bin/quillfen-healthz' \
    --healthcheck-interval 30s --healthcheck-timeout 5s --healthcheck-retries 3 \
    --healthcheck-start-period 5s \
    --label org.opencontainers.image.title=quillfen-serve \
    --label org.opencontainers.image.version="$version" \
    --label org.opencontainers.image.licenses=MIT \
    "$container"
# The image this name had goes, so that rebuilds do not pile up 190 MB each.
podman rmi --ignore "$image" >/dev/null
buildah commit --quiet --format docker --rm "$container" "$image" >/dev/null
trap - EXIT
echo "$image: $(podman image inspect --format '{{.Size}}' "$image") bytes"
