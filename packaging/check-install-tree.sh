#!/usr/bin/env bash
# Installs Quillfen into a scratch prefix and checks what a desktop needs of it:
# the program and its window module, the desktop entry and metainfo (both
# validated), the icons, the manual page, the shell completion and the licence.
set -euo pipefail
build=${1:?usage: check-install-tree.sh BUILD_DIR}
prefix=$(mktemp -d)
# The programs started below keep their settings and caches out of the home folder.
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
    XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

cmake --install "$build" --prefix "$prefix" >/dev/null
id=example.tamvek.Quillfen
expected=(
    bin/quillfen
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/man/man1/quillfen.1.gz
    share/man/man1/quillfen-serve.1.gz
    share/doc/quillfen/copyright
    share/doc/quillfen/changelog.gz
)
# Where bash-completion itself looks, taken relative to its own prefix.
completions=$(pkg-config --variable=completionsdir bash-completion)
completion=${completions#$(pkg-config --variable=prefix bash-completion)/}/quillfen
expected+=("$completion")
for size in 16 24 32 48 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
status=0
for file in "${expected[@]}"; do
    if [ -e "$prefix/$file" ]; then echo "installed: $file"; else echo "MISSING: $file"; status=1; fi
done
for size in 16 24 32 48 256; do
    got=$(file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
    case "$got" in
        *"$size x $size"*RGBA*) ;;
        *) echo "WRONG ICON ${size}: $got"; status=1 ;;
    esac
done
desktop-file-validate "$prefix/share/applications/$id.desktop" || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || status=1
here=$(cd "$(dirname "$0")" && pwd)
"$here/check-completion.sh" "$prefix/$completion" || status=1
"$prefix/bin/quillfen" --version | grep -qx 'Quillfen 1.1.0.0' || status=1
# The window opens from the installed module and keeps running until stopped.
window=0
timeout 3 env QT_QPA_PLATFORM=offscreen "$prefix/bin/quillfen" 2>/dev/null || window=$?
if [ "$window" != 124 ]; then echo "THE WINDOW DID NOT OPEN: exit $window"; status=1; fi
if [ "$status" = 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $status
