#!/usr/bin/env bash
# Builds the Debian packages with debhelper into BUILD_DIR/debs, checks them with
# lintian --pedantic, installs, upgrades, removes and purges them, and builds them
# a second time in another folder, later, to check that the bytes are the same.
# Needs root. QUILLFEN_SKIP_REBUILD=1 leaves out the second build.
set -euo pipefail
build=${1:?usage: check-deb.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
debs=$build/debs

"$here/build-debs.sh" "$debs"
for deb in "$debs"/*.deb; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
    dpkg-deb -f "$deb" Depends Recommends | sed 's/^/  /'
done

# Errors, warnings and pedantic tags fail unless an override in
# debian/*.lintian-overrides gives its reason; informational ones are shown.
lint=0
report=$(lintian --pedantic --display-info --display-experimental --show-overrides \
    --fail-on error,warning,pedantic "$debs"/*.changes 2>&1) || lint=$?
printf '%s\n' "$report" | grep -v 'running with root privileges' || true
if [ "$lint" != 0 ]; then echo "lintian: tags left (exit $lint)"; exit 1; fi
echo "lintian --pedantic: no error, warning or pedantic tag"

"$here/check-install.sh" "$debs"

if [ "${QUILLFEN_SKIP_REBUILD:-0}" != 1 ]; then
    "$here/check-reproducible.sh" "$debs" "$build/debs-again"
fi
