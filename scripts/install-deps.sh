#!/usr/bin/env bash
# Installs what building and testing Quillfen needs on Debian 12. Run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libxkbcommon-dev libjpeg62-turbo-dev libfontconfig-dev
    # PNG: zlib compresses, libdeflate checksums.
    zlib1g-dev libdeflate-dev
    # The animation's formats (WebP, GIF with pngquant's quantiser), and webpmux,
    # which the tests read the WebP files with.
    libwebp-dev libgif-dev libimagequant-dev webp
    # Arial's metrics (Liberation Sans) and Simplified Chinese glyphs for the picture.
    fonts-liberation2 fonts-noto-cjk
    # The real window under a virtual display, driven from outside, also under a
    # real window manager; xrdb sets the desktop's font scale (Xft.dpi).
    xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils openbox
    # Qt's own dialogs and menus in Chinese; the Chinese locale for trying them;
    # Qt's translation tools for our own catalogue (lupdate, lrelease, their CMake).
    qt6-translations-l10n locales-all qt6-l10n-tools qt6-tools-dev qt6-tools-dev-tools
    # The window over the accessibility bus as a screen reader sees it, and under
    # the desktop's Qt theming tool.
    at-spi2-core python3-pyatspi dbus qt6ct
    # Which files the command line reads, as the tests watch its start-up.
    strace
    # The window on a headless Wayland compositor.
    weston qt6-wayland
    # Checking the installed tree (librsvg draws the scalable icon as desktops do);
    # building the Debian packages with debhelper, checking them, comparing two
    # builds; the container image (a Debian root file system, buildah, podman on runc,
    # catatonit for the pods of podman kube play).
    desktop-file-utils appstream librsvg2-bin file man-db bash-completion mandoc
    dpkg-dev debhelper fakeroot lintian diffoscope-minimal
    mmdebstrap buildah podman runc uidmap catatonit
    # The HTTP service (Boost.Beast/Asio), its load generator, the reverse proxy in
    # front of it, and the client the tests and the README use; the service's and the
    # page's tests and the benchmarks are Python scripts; systemd-analyze rates the
    # unit's sandbox.
    libboost-dev libboost-system-dev wrk nginx-light curl python3 systemd
    # The service's page: the real browser that tests it.
    chromium chromium-driver python3-selenium
)

# The Kubernetes manifests' schema check runs on Node.js; any recent one will do,
# so Debian's is installed only where there is none.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    # With recommends, as a desktop install has them (Qt platform plugins, font
    # configuration), so a fresh machine matches a developer's.
    apt-get install -y "${missing[@]}"
fi
