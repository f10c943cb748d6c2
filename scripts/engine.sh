#!/usr/bin/env bash
# Installs the embedded Firebird engine that a build is tested on into that
# build's folder, and prints the shell lines that make Firebird's programs
# and the tools use it:
#   scripts/engine.sh VERSION BUILD-FOLDER
# VERSION 3 is Firebird 3 from Debian's packages (scripts/setup.sh installs
# it): nothing is installed here and nothing needs to be set. VERSION 4 or 5
# is the PyPI wheel firebird-embedded at the version pinned below (a client
# library, the engine plugin, firebird.msg, intl/, no programs, no server),
# installed with pip --target into BUILD-FOLDER/engine/wheel and copied to
# BUILD-FOLDER/engine/root, where the engine may write (firebird.log), in
# Firebird's own layout: the libraries in root/lib. The client library takes
# its root (firebird.conf, firebird.msg, plugins/, intl/) from its own place,
# the folder above it, so FIREBIRD need not be set. The printed lines, for
# eval:
#   LD_LIBRARY_PATH  root/lib, whose libfbclient.so.2 is the file name the
#                    tools open
#   FIREBIRD_LOCK    BUILD-FOLDER/firebird-lock, the build's own lock folder
#   IBTOOLS_ENGINE_LIBRARY_PATH  root/lib again, for the build's
#                    configuration (scripts/test.sh)
# Firebird 3's isql-fb and gfix run on the newer engine through that client
# library. Running again installs nothing when the pinned version is there.
# Exits 2 on a wrong argument, 1 when the installation fails.
set -euo pipefail

usage() {
  echo "usage: scripts/engine.sh 3|4|5 BUILD-FOLDER" >&2
  exit 2
}
[ $# -eq 2 ] || usage
version=$1
build=$(realpath -m "$2")

# The wheels' versions and their SHA-256 sums: a new release is taken on
# purpose, never by chance.
case $version in
  3)
    exit 0 ;;
  4)
    wheel_version=4.0.7.4
    wheel_sha256=84f9102547e9a605ba15dfe3b5d2b7fed9edc8042ebddb68b8624a2cce0ef8a0 ;;
  5)
    wheel_version=5.0.4.4
    wheel_sha256=4112cf5c25cea05d39d4f51c8ac54e0341d341b2099e8b2592a65e80a00463e4 ;;
  *)
    usage ;;
esac

dir=$build/engine
root=$dir/root
lib=$root/lib
stamp=$dir/installed

if [ "$(cat "$stamp" 2>/dev/null)" != "firebird-embedded $wheel_version" ]; then
  # The engine needs libtommath (Debian's libtommath1) and ICU (libicu72 on
  # Debian 12, opened by version at run time); the wheel brings its own
  # libtomcrypt. pip installs the wheel.
  packages=(libtommath1 libicu72)
  python3 -m pip --version >/dev/null 2>&1 || packages+=(python3-pip)
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing: ${missing[*]}" >&2
    $sudo apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >&2
  fi

  rm -rf "$dir"
  mkdir -p "$dir"
  echo "firebird-embedded==$wheel_version --hash=sha256:$wheel_sha256" >"$dir/requirements.txt"
  echo "installing firebird-embedded $wheel_version into $dir/wheel" >&2
  python3 -m pip install -q --disable-pip-version-check --root-user-action=ignore --no-deps --require-hashes \
    --only-binary :all: --target "$dir/wheel" -r "$dir/requirements.txt" >&2
  cp -a "$dir/wheel/firebird/embedded/runtime" "$root"
  mkdir -p "$lib"
  mv "$root"/lib*.so* "$lib"/
  # Firebird 4's build asks for libtommath.so.0, an older soname; Debian 12
  # has libtommath.so.1, which exports every function it calls (with the same
  # integer layout).
  if [ "$version" = 4 ]; then
    # /sbin is not on an ordinary user's PATH on Debian.
    ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
    # awk reads the whole list: leaving early would end ldconfig by SIGPIPE,
    # which pipefail turns into this script's failure.
    tommath=$("$ldconfig" -p | awk '$1 == "libtommath.so.1" && !found { print $NF; found = 1 }')
    [ -n "$tommath" ] || { echo "libtommath.so.1 not found" >&2; exit 1; }
    ln -s "$tommath" "$lib/libtommath.so.0"
  fi
  echo "firebird-embedded $wheel_version" >"$stamp"
fi

quote() { printf '%q' "$1"; }
echo "export LD_LIBRARY_PATH=$(quote "$lib")"
echo "export FIREBIRD_LOCK=$(quote "$build/firebird-lock")"
echo "export IBTOOLS_ENGINE_LIBRARY_PATH=$(quote "$lib")"
