#!/usr/bin/env bash
# Builds the Debian packages as Debian builds them, from a clean copy of this
# source tree: dpkg-buildpackage -us -uc -b in OUT_DIR/FOLDER (default "quillfen";
# it may have several levels), leaving the .deb, .buildinfo and .changes files in
# OUT_DIR. The copy holds the files git tracks or would track, so build folders and
# local leftovers stay out.
#
# The tests ran in the Release build already; the packages skip them (nocheck)
# unless QUILLFEN_DEB_CHECK=1. Compiler output goes through ccache when it is
# installed, as in every build here.
set -euo pipefail
out=${1:?usage: build-debs.sh OUT_DIR [FOLDER]}
folder=${2:-quillfen}
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out/$folder"
out=$(cd "$out" && pwd)
git -C "$source" ls-files --cached --others --exclude-standard -z |
    (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$out/$folder"
options="parallel=$(nproc)"
[ "${QUILLFEN_DEB_CHECK:-0}" = 1 ] || options+=" nocheck"
[ -d /usr/lib/ccache ] && export PATH=/usr/lib/ccache:$PATH
echo "building the packages in $out/$folder ($options)"
(cd "$out/$folder" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc -b) \
    >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log"; exit 1; }
# dpkg-buildpackage leaves its files beside the source folder.
parent=$(dirname "$out/$folder")
[ "$parent" = "$out" ] || mv "$parent"/*.deb "$parent"/*.buildinfo "$parent"/*.changes "$out"
rm -rf "${out:?}/${folder%%/*}"
ls "$out"/*.deb
