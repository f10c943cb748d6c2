#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: embedded databases
# and a private Firebird server on 127.0.0.1 that the tests start and stop.
# IBTOOLS_ENGINE picks the embedded engine the tests run on: 3 (the default,
# Debian's Firebird 3, in build/), 4 or 5 (PyPI's firebird-embedded, installed
# by scripts/engine.sh into build-fb4/ or build-fb5/). BUILD_DIR overrides the
# build folder.
# IBTOOLS_SERVER picks the private server: 3 (the default, Debian's Firebird
# 3 of this machine) or 4 (Debian 13's Firebird 4.0 in a root file system
# that scripts/fb4-server.sh prepares; the harness starts it chrooted). With
# 4 only the tests listed in testing/server_tests.txt run, on the same build
# as with 3 (the other tests do not use a server): the engine's client
# library (3.0.11, 4.0.7 or 5.0.4) against the 4.0.5 server, its databases
# made by the firebird-embedded 4 engine (the build's own, or one installed
# into BUILD/server-engine).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
engine=${IBTOOLS_ENGINE:-3}
server=${IBTOOLS_SERVER:-3}
case $engine in
  3) build=${BUILD_DIR:-$top/build} ;;
  4|5) build=${BUILD_DIR:-$top/build-fb$engine} ;;
  *) echo "IBTOOLS_ENGINE must be 3, 4 or 5, not $engine" >&2; exit 2 ;;
esac
case $server in
  3|4) ;;
  *) echo "IBTOOLS_SERVER must be 3 or 4, not $server" >&2; exit 2 ;;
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
if [ "$server" = 3 ]; then
  ctest --output-on-failure -j"$(nproc)"
  exit
fi

# The Firebird 4 server's root, and a Firebird 4 engine for its databases:
# the build's own, or the firebird-embedded 4 wheel in BUILD/server-engine.
eval "$("$top/scripts/fb4-server.sh" | grep '^FB4_ROOT=')"
if [ "$engine" = 4 ]; then
  server_library_path=$library_path
else
  server_library_path=$("$top/scripts/engine.sh" 4 "$build/server-engine" |
                        sed -n 's/^export IBTOOLS_ENGINE_LIBRARY_PATH=//p')
  eval "server_library_path=$server_library_path"
fi
export IBTOOLS_TEST_SERVER_ROOT=$FB4_ROOT
export IBTOOLS_TEST_SERVER_ENGINE_LIBRARY_PATH=$server_library_path
# The listed names as one anchored expression, dots and brackets literal.
tests=$(grep -v '^#' "$top/testing/server_tests.txt" | grep . | sed 's/[].[\\*^$+?(){}|]/\\&/g' |
        paste -sd '|')
echo "server tests against Firebird 4.0 in $FB4_ROOT (client: Firebird $engine)"
ctest --output-on-failure -j"$(nproc)" -R "^($tests)\$"
