#!/usr/bin/env bash
# Builds the Debian packages again into AGAIN_DIR, from a folder of another name and
# depth, at a later time, under another umask, and checks that every package is
# byte for byte the one in FIRST_DIR; diffoscope shows where one differs.
set -euo pipefail
first=${1:?usage: check-reproducible.sh FIRST_DIR AGAIN_DIR}
again=${2:?usage: check-reproducible.sh FIRST_DIR AGAIN_DIR}
here=$(cd "$(dirname "$0")" && pwd)

# Compiled anew: objects from ccache would hide a build path or a time that leaked.
(umask 002 && CCACHE_DISABLE=1 "$here/build-debs.sh" "$again" elsewhere/quillfen-"$(date +%s)")
same=0
differ=0
for deb in "$first"/*.deb; do
    name=$(basename "$deb")
    if cmp -s "$deb" "$again/$name"; then
        same=$((same + 1))
    else
        differ=$((differ + 1))
        echo "DIFFERS: $name"
        if command -v diffoscope >/dev/null; then
            diffoscope --text - --max-report-size 200000 "$deb" "$again/$name" | head -n 200 || true
        fi
    fi
done
echo "reproducible: $same packages identical, $differ different"
[ "$differ" = 0 ] && [ "$same" -gt 0 ]
