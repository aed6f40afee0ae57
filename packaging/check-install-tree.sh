#!/usr/bin/env bash
# Installs Quillfen into a scratch prefix and checks what a desktop and a server
# need of it: the programs and the window module, the desktop entry and metainfo
# (both validated), the icons, the manual pages, the shell completions, the
# service's unit and nginx front.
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
    bin/quillfen-serve
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/man/man1/quillfen.1
    share/man/man1/quillfen-serve.1
    lib/systemd/system/quillfen-serve.service
    share/doc/quillfen-serve/examples/quillfen.conf
)
# Where bash-completion itself looks, taken relative to its own prefix.
completions=$(pkg-config --variable=completionsdir bash-completion)
completions=${completions#$(pkg-config --variable=prefix bash-completion)/}
expected+=("$completions/quillfen" "$completions/quillfen-serve")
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
# The scalable icon is the same face: drawn by librsvg, as desktops draw it, it
# differs from the 256-pixel PNG only by anti-aliasing (a white face, a missing
# gradient or a shifted part is several times the limit).
apps=$prefix/share/icons/hicolor
# (compare exits 1 when the pictures differ at all.)
difference=$({ rsvg-convert -w 256 -h 256 "$apps/scalable/apps/$id.svg" |
    /usr/bin/compare -metric RMSE - "$apps/256x256/apps/$id.png" null: 2>&1 || true; } |
    sed -n 's/.*(\(.*\))/\1/p')
if ! awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.05) }'; then
    echo "THE SCALABLE ICON DIFFERS FROM THE PNG: RMSE ${difference:-unknown}"; status=1
fi
# The manual pages parse cleanly (their date included) and keep every word of
# their examples where the locale cannot show Chinese.
for page in quillfen quillfen-serve; do
    mandoc -Tlint -Wwarning "$prefix/share/man/man1/$page.1" || status=1
    if LANG=C MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null |
        grep -q '[^[:print:][:space:]]\|\-\-query *$\|for \.$'; then
        echo "$page(1) loses text under LANG=C"; status=1
    fi
done
desktop-file-validate "$prefix/share/applications/$id.desktop" || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || status=1
here=$(cd "$(dirname "$0")" && pwd)
"$here/check-completion.sh" "$prefix/$completions" "$prefix/bin" || status=1
"$prefix/bin/quillfen" --version | grep -qx 'Quillfen 1.1.0.0' || status=1
# The command line finds its animation module and its link to Qt's offscreen plug-in.
"$prefix/bin/quillfen" --animate --output "$home/typed.gif" || status=1
link=$(find "$prefix/lib" -path '*/quillfen/platforms/libqoffscreen.so')
if [ -z "$link" ] || [ ! -e "$link" ]; then echo "BROKEN: ${link:-quillfen/platforms/libqoffscreen.so}"; status=1; fi
# The window opens from the installed module and keeps running until stopped.
window=0
timeout 3 env QT_QPA_PLATFORM=offscreen "$prefix/bin/quillfen" 2>/dev/null || window=$?
if [ "$window" != 124 ]; then echo "THE WINDOW DID NOT OPEN: exit $window"; status=1; fi
if [ "$status" = 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $status
