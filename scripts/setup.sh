#!/usr/bin/env bash
# Installs what building and testing need (Debian packages), configures and
# builds. Safe to run again: it installs only what is missing.
#   scripts/setup.sh [build-folder] [extra cmake arguments...]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true

# graphviz's dot checks the graphs that mdprune's tests write; python3 runs
# scripts/check_report.py for scripts/real-schemas.sh.
packages=(g++ cmake make ccache libgtest-dev libgmock-dev firebird3.0-server firebird3.0-utils
          firebird-dev libfbclient2 nlohmann-json3-dev graphviz python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  # The server package would ask for a SYSDBA password; the tests never use
  # the machine's own server, so the package's generated one is fine.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

# The build folders of one machine (the engines' builds, the package's)
# compile the same sources with the same flags: ccache compiles each once.
# Its hash leaves out the build folder, which debug information would
# otherwise bring in, so that another folder's objects count.
export CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
