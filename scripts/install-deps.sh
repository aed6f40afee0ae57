#!/usr/bin/env bash
# Installs what building and testing Quillfen needs on Debian 12. Run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libxkbcommon-dev libjpeg62-turbo-dev libpng-dev libfontconfig-dev
    # Google Benchmark for bench/.
    libbenchmark-dev
    # Arial's metrics (Liberation Sans) and Simplified Chinese glyphs for the picture.
    fonts-liberation2 fonts-noto-cjk
    # The real window under a virtual display, driven from outside.
    xvfb xauth xdotool imagemagick x11-utils
    # The command-line benchmark runs python3 against ImageMagick.
    python3
    # Checking the installed tree and building the Debian package.
    desktop-file-utils appstream dpkg-dev file
)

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
