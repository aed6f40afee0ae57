#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Quillfen and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 600
