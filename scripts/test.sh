#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds Quillfen and runs the whole
# test suite: every test in a Release build, the Debian package installed and
# started, then every test again in an AddressSanitizer + UndefinedBehaviorSanitizer
# build with leak checking.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== Release build and tests"
scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 900 -j2

echo "== Debian package"
packaging/check-deb.sh build

echo "== Sanitizer build and tests"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan-third-party.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure --timeout 1800 -j2
