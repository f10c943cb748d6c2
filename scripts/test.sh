#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: embedded databases
# and a private Firebird server on 127.0.0.1 that the tests start and stop.
# IBTOOLS_ENGINE picks the embedded engine the tests run on: 3 (the default,
# Debian's Firebird 3, in build/), 4 or 5 (PyPI's firebird-embedded, installed
# by scripts/engine.sh into build-fb4/ or build-fb5/). The private server is
# Firebird 3's in every case. BUILD_DIR overrides the build folder.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
engine=${IBTOOLS_ENGINE:-3}
case $engine in
  3) build=${BUILD_DIR:-$top/build} ;;
  4|5) build=${BUILD_DIR:-$top/build-fb$engine} ;;
  *) echo "IBTOOLS_ENGINE must be 3, 4 or 5, not $engine" >&2; exit 2 ;;
esac
# The engine's library folder goes into the build's configuration, which
# gives it to every test; this script's own environment keeps the system's.
library_path=
if [ "$engine" != 3 ]; then
  eval "$("$top/scripts/engine.sh" "$engine" "$build" | grep '^export IBTOOLS_ENGINE_LIBRARY_PATH=')"
  library_path=$IBTOOLS_ENGINE_LIBRARY_PATH
fi
engine_args=(-DIBTOOLS_TEST_ENGINE_LIBRARY_PATH="$library_path"
             -DIBTOOLS_TEST_ENGINE_VERSION="$engine")
"$top/scripts/setup.sh" "$build" "${engine_args[@]}"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
