#!/usr/bin/env bash
# Prepares a Firebird 4.0 server for the tests that go through a server:
# Debian 13 ("trixie") packages firebird4.0-server and firebird4.0-utils
# (4.0.5) inside a trixie root file system made by debootstrap, since their
# binaries need a newer C library than Debian 12's. The test harness starts
# its private server from this root (chrooted, as root, with a configuration
# folder of its own inside the root; see testing/ENGINES.md); this script
# starts nothing.
#
#   scripts/fb4-server.sh            (as root: debootstrap, chroot)
#
# Prints one line last: "FB4_ROOT=<the root's folder>". Every step already
# done is skipped, so a second run only checks (well under a second).
# Environment (optional):
#   IBTOOLS_FB4_ROOT  the root's folder (default /var/tmp/ibtools-fb4/root;
#                     the logs go next to it)
#   FB4_MIRROR        Debian mirror (default http://deb.debian.org/debian)
# Exits 1 when a step fails (its log's end on standard error), 2 when not
# run as root.
set -euo pipefail

root=$(realpath -m "${IBTOOLS_FB4_ROOT:-/var/tmp/ibtools-fb4/root}")
state=$(dirname "$root")
mirror=${FB4_MIRROR:-http://deb.debian.org/debian}
fb_bin=/usr/lib/firebird/4.0/bin

[ "$(id -u)" -eq 0 ] || { echo "fb4-server.sh: run as root (debootstrap, chroot)" >&2; exit 2; }
mkdir -p "$state"

now() { date +%s%3N; }
took() { local ms=$(($(now) - $1)); printf '%d.%03d s' $((ms / 1000)) $((ms % 1000)); }
say() { echo "fb4-server: $*" >&2; }

# A command inside the root, with a clean environment.
in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

installed_on_host() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# 1. debootstrap on the host
if ! command -v debootstrap >/dev/null; then
  start=$(now)
  say "installing debootstrap"
  apt-get update -q >"$state/apt-host.log" 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >>"$state/apt-host.log" 2>&1 ||
    { tail -n 20 "$state/apt-host.log" >&2; exit 1; }
  say "debootstrap installed in $(took "$start")"
fi

# 2. the trixie root; its stamp is written last, so a run stopped half-way
# starts again from nothing.
if [ ! -f "$root/.ibtools-debootstrap-done" ]; then
  start=$(now)
  say "debootstrap --variant=minbase trixie $root (about half a minute)"
  if [ -e "$root" ]; then
    if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
    rm -rf --one-file-system "$root"
  fi
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$state/debootstrap.log" 2>&1 ||
    { say "debootstrap failed; $state/debootstrap.log:"; tail -n 20 "$state/debootstrap.log" >&2; exit 1; }
  # Package scripts must not start services inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  # minbase makes no /etc/hosts; Firebird resolves "localhost" with it.
  [ -f "$root/etc/hosts" ] ||
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
  touch "$root/.ibtools-debootstrap-done"
  say "root made in $(took "$start")"
fi

# 3. Firebird 4.0 inside it. /proc is mounted only for apt's run.
if [ ! -f "$root/.ibtools-firebird4-done" ]; then
  start=$(now)
  say "installing firebird4.0-server firebird4.0-utils in the root"
  mounted=no
  if ! mountpoint -q "$root/proc"; then mount -t proc proc "$root/proc"; mounted=yes; fi
  rc=0
  { in_root apt-get update -q &&
    in_root apt-get install -y -q --no-install-recommends firebird4.0-server firebird4.0-utils &&
    in_root apt-get clean; } >"$state/apt-fb4.log" 2>&1 || rc=$?
  if [ "$mounted" = yes ]; then umount "$root/proc" || umount -l "$root/proc"; fi
  if [ "$rc" -ne 0 ]; then
    say "apt-get failed in the root; $state/apt-fb4.log:"; tail -n 20 "$state/apt-fb4.log" >&2; exit 1
  fi
  [ -x "$root$fb_bin/firebird" ] || { say "no $fb_bin/firebird in the root after the installation"; exit 1; }
  touch "$root/.ibtools-firebird4-done"
  say "Firebird $(in_root dpkg-query -W -f='${Version}' firebird4.0-server) installed in $(took "$start")"
fi

echo "FB4_ROOT=$root"
