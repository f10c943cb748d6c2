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
#   scripts/fb4-server.sh --print-mirror [FILE...]
#                                    (the mirror it would use, from FB4_MIRROR
#                                    or from the apt source files given, by
#                                    default the machine's; needs no root)
#
# Prints one line last: "FB4_ROOT=<the root's folder>". Every step already
# done is skipped, so a second run only checks (well under a second).
#
# The Debian mirror that debootstrap and the root's apt use is the machine's
# own: the first URI of its apt sources (/etc/apt/sources.list, then
# /etc/apt/sources.list.d/*.list and *.sources in name order) that serves
# Debian's main archive, one whose last folder is "debian" preferred. Of a
# deb822 stanza (*.sources) its URIs count when its Types name "deb", it is
# not "Enabled: no" and one of its Suites is of the main archive (a Debian
# release's codename or alias, also with -updates, -backports,
# -proposed-updates; not -security); of a one-line source ("deb [options]
# URI suite ..."), the same; deb-src and commented lines count not. A
# mirror+file: URI stands for the first URI of its list. URIs of
# debian-security, and other schemes than http, https, ftp and file, are
# skipped. When no root is to be made the mirror is not needed.
#
# Environment (optional):
#   IBTOOLS_FB4_ROOT  the root's folder (default /var/tmp/ibtools-fb4/root;
#                     the logs go next to it)
#   FB4_MIRROR        the Debian mirror, instead of the apt sources' (a URI
#                     of the main archive, as debootstrap takes it)
# Exits 1 when a step fails (its log's end on standard error) or no mirror
# is found, 2 when not run as root.
set -euo pipefail

root=$(realpath -m "${IBTOOLS_FB4_ROOT:-/var/tmp/ibtools-fb4/root}")
state=$(dirname "$root")
fb_bin=/usr/lib/firebird/4.0/bin

# The suite names of Debian's main archive: every release's codename, the
# aliases, and this machine's own codename when it is Debian (a release
# newer than this list).
debian_suites() {
  local names="buzz rex bo hamm slink potato woody sarge etch lenny squeeze wheezy jessie"
  names+=" stretch buster bullseye bookworm trixie forky duke sid"
  names+=" oldoldstable oldstable stable testing unstable experimental"
  local id="" codename=""
  if [ -r /etc/os-release ]; then
    # shellcheck source=/dev/null
    read -r id codename < <(. /etc/os-release && echo "${ID:-none} ${VERSION_CODENAME:-}")
  fi
  if [ "$id" = debian ] && [ -n "$codename" ]; then names+=" $codename"; fi
  echo "$names"
}

# The machine's apt source files, in the order apt reads them.
apt_source_files() {
  if [ -r /etc/apt/sources.list ]; then echo /etc/apt/sources.list; fi
  local f
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -r "$f" ]; then echo "$f"; fi
  done | LC_ALL=C sort
}

# Prints the Debian mirror of the apt source files given (see the top of
# this file); returns 1 when they name none.
apt_mirror() {
  local files=() f
  for f in "$@"; do
    if [ -r "$f" ]; then files+=("$f"); fi
  done
  [ "${#files[@]}" -gt 0 ] || return 1
  local found
  # The first URI whose last folder is "debian", or else the first of the
  # others, in the files' order.
  found=$(awk -v suites="$(debian_suites)" '
    BEGIN { n = split(suites, s, " "); for (i = 1; i <= n; i++) known[s[i]] = 1; reset() }
    function reset() { types = ""; uris = ""; list = ""; enabled = ""; field = ""; stanza = 0 }
    function trim(x) { sub(/^[ \t]+/, "", x); sub(/[ \t]+$/, "", x); return x }
    function main_suite(names,   n, w, i, base) {
      n = split(names, w, /[ \t]+/)
      for (i = 1; i <= n; i++) {
        # A security suite (bookworm-security, buster/updates) is none of them.
        base = w[i]
        sub(/-(updates|backports|backports-sloppy|proposed-updates)$/, "", base)
        if (base in known) return 1
      }
      return 0
    }
    function resolve(uri,   path, line) {
      if (uri ~ /^mirror\+file:/) {
        path = uri; sub(/^mirror\+file:/, "", path); sub(/^\/\/\//, "/", path)
        uri = ""
        while ((getline line < path) > 0) {
          line = trim(line)
          if (line == "" || line ~ /^#/) continue
          sub(/[ \t].*/, "", line); uri = line; break
        }
        close(path)
      }
      if (uri !~ /^(https?|ftp):\/\// && uri !~ /^file:\//) return ""
      sub(/\/+$/, "", uri)
      return uri
    }
    function consider(candidates, names,   n, u, i, uri, last) {
      if (!main_suite(names)) return
      n = split(candidates, u, /[ \t]+/)
      for (i = 1; i <= n; i++) {
        if (u[i] == "") continue
        uri = resolve(u[i])
        if (uri == "") continue
        last = uri; sub(/.*\//, "", last)
        if (last == "debian-security") continue
        if (last == "debian") { if (debian == "") debian = uri }
        else if (other == "") other = uri
      }
    }
    function has_word(words, word,   n, w, i) {
      n = split(words, w, /[ \t]+/)
      for (i = 1; i <= n; i++) if (w[i] == word) return 1
      return 0
    }
    function flush() {
      if (stanza && has_word(types, "deb") && tolower(trim(enabled)) != "no") consider(uris, list)
      reset()
    }
    FNR == 1 { flush() }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      if ($0 ~ /^[ \t]*#/) next
      if ($0 ~ /^[ \t]/) {
        if (field == "types") types = types " " $0
        else if (field == "uris") uris = uris " " $0
        else if (field == "suites") list = list " " $0
        next
      }
      stanza = 1
      field = tolower(trim(substr($0, 1, index($0, ":") - 1)))
      value = substr($0, index($0, ":") + 1)
      if (field == "types") types = value
      else if (field == "uris") uris = value
      else if (field == "suites") list = value
      else if (field == "enabled") enabled = value
      next
    }
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      if (i + 1 <= NF) consider($i, $(i + 1))
    }
    END { flush(); if (debian != "") print debian; else if (other != "") print other }
  ' "${files[@]}")
  [ -n "$found" ] || return 1
  echo "$found"
}

# The mirror: FB4_MIRROR, or the apt sources' (the files given, by default
# the machine's). Fails with a message when there is none.
find_mirror() {
  if [ -n "${FB4_MIRROR:-}" ]; then echo "$FB4_MIRROR"; return; fi
  local files=("$@")
  [ "${#files[@]}" -gt 0 ] || mapfile -t files < <(apt_source_files)
  apt_mirror "${files[@]}" || {
    echo "fb4-server.sh: no Debian mirror of the main archive in the apt sources" \
         "(${files[*]:-none found}); set FB4_MIRROR to one (the URI of its \"debian\" folder)" >&2
    return 1
  }
}

if [ "${1:-}" = --print-mirror ]; then
  shift
  find_mirror "$@" || exit 1
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "fb4-server.sh: run as root (debootstrap, chroot)" >&2; exit 2; }
mkdir -p "$state"

now() { date +%s%3N; }
took() { local ms=$(($(now) - $1)); printf '%d.%03d s' $((ms / 1000)) $((ms % 1000)); }
say() { echo "fb4-server: $*" >&2; }

# The mirror only when the root is to be made, before anything is installed.
if [ ! -f "$root/.ibtools-debootstrap-done" ]; then
  mirror=$(find_mirror) || exit 1
  say "Debian mirror: $mirror"
fi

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
