#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Quillfen and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/src/quillfen "$@"
