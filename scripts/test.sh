#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds Quillfen and runs the whole
# test suite: every test in a Release build; the Debian packages built, checked,
# installed, upgraded and purged, and built again to compare; the container image
# and the Kubernetes manifests run under podman; then every test again in an
# AddressSanitizer + UndefinedBehaviorSanitizer build with leak checking.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== Release build and tests"
scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 900 -j2

echo "== Debian packages: built by debhelper twice, lintian, install, upgrade, purge"
packaging/check-deb.sh build

echo "== Container image and Kubernetes manifests, from the quillfen-serve package"
packaging/container/check-image.sh build/debs build/container build/src/quillfen
packaging/kubernetes/check-manifests.sh build/container

echo "== Sanitizer build and tests"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan-third-party.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure --timeout 1800 -j2
