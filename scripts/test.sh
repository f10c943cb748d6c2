#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: embedded databases
# and a private Firebird server on 127.0.0.1 that the tests start and stop.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh" "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
