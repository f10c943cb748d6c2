#!/usr/bin/env bash
# Checks which Debian mirror scripts/fb4-server.sh takes from apt source
# files: sample files (the hosts are of the reserved .example domain) given
# to `scripts/fb4-server.sh --print-mirror FILE...`, each against the mirror
# it must print or the failure it must end in. Needs no root and no network;
# under a second.
#
#   scripts/test-fb4-mirror.sh
#
# Exits 0 when every check passed, 1 when one failed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
script=$top/scripts/fb4-server.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
checks=0

# expect NAME WANTED FILE...: the mirror printed for FILE... is WANTED.
expect() {
  local name=$1 wanted=$2 got rc=0
  shift 2
  got=$(env -u FB4_MIRROR "$script" --print-mirror "$@" 2>"$work/err") || rc=$?
  checks=$((checks + 1))
  if [ "$rc" -ne 0 ] || [ "$got" != "$wanted" ]; then
    echo "FAILED: $name: printed \"$got\" (exit $rc), not \"$wanted\"; standard error: $(cat "$work/err")"
    failed=1
  fi
}

# expect_none NAME FILE...: no mirror in FILE...: exit 1, a message that
# names FB4_MIRROR, nothing on standard output.
expect_none() {
  local name=$1 got rc=0
  shift
  got=$(env -u FB4_MIRROR "$script" --print-mirror "$@" 2>"$work/err") || rc=$?
  checks=$((checks + 1))
  if [ "$rc" -ne 1 ] || [ -n "$got" ] || ! grep -q "set FB4_MIRROR" "$work/err"; then
    echo "FAILED: $name: printed \"$got\" (exit $rc), standard error \"$(cat "$work/err")\";" \
         "wanted exit 1, nothing printed and a message naming FB4_MIRROR"
    failed=1
  fi
}

f=$work/debian.sources
cat >"$f" <<'EOF'
Types: deb
# http://archive.example/snapshot/debian/20250520T000000Z
URIs: http://one.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
# http://archive.example/snapshot/debian-security/20250520T000000Z
URIs: http://one.example/debian-security
Suites: bookworm-security
Components: main
EOF
expect "deb822, a snapshot comment, the security stanza after" http://one.example/debian "$f"

f=$work/security-first.sources
cat >"$f" <<'EOF'
Types: deb
URIs: http://sec.example/debian-security
Suites: trixie-security
Components: main

Types: deb
URIs: http://two.example/debian/
Suites: trixie
Components: main
EOF
expect "deb822, the security stanza first, a trailing slash" http://two.example/debian "$f"

f=$work/security-only.sources
cat >"$f" <<'EOF'
Types: deb
URIs: http://sec.example/debian-security
Suites: bookworm-security
Components: main
EOF
expect_none "a security-only source" "$f"

f=$work/old-security.list
echo "deb http://sec.example/debian buster/updates main" >"$f"
expect_none "an old-style security suite (buster/updates)" "$f"

f=$work/sources.list
cat >"$f" <<'EOF'
deb-src http://src.example/debian bookworm main
# deb http://commented.example/debian bookworm main
  #deb http://indented-comment.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://three.example/debian/ bookworm main contrib
deb http://three.example/debian-security bookworm-security main
EOF
expect "one-line sources: deb-src, comments, options" http://three.example/debian "$f"

f=$work/spaced-options.list
echo "deb [ arch=amd64 trusted=yes ] http://four.example/debian trixie main" >"$f"
expect "one-line source, options with spaces inside the brackets" http://four.example/debian "$f"

f=$work/src-only.list
echo "deb-src http://src.example/debian bookworm main" >"$f"
expect_none "deb-src only" "$f"

third=$work/aa-third-party.sources
cat >"$third" <<'EOF'
Types: deb
URIs: https://vendor.example/node_20.x
Suites: nodistro
Components: main
EOF
expect_none "a third party's suite only" "$third"
f=$work/zz-debian.list
echo "deb http://five.example/debian bookworm main" >"$f"
expect "a third party's source first" http://five.example/debian "$third" "$f"

local_path=$work/local.list
echo "deb http://six.example/pub/mirror bookworm main" >"$local_path"
f=$work/later.list
echo "deb http://seven.example/debian bookworm-updates main" >"$f"
expect "a \"debian\" folder preferred to another one that comes first" \
  http://seven.example/debian "$local_path" "$f"
expect "another folder when there is no \"debian\" one" http://six.example/pub/mirror "$local_path"

f=$work/disabled.sources
cat >"$f" <<'EOF'
Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src deb
URIs: http://eight.example/debian
Suites: stable
Components: main
EOF
expect "deb822: Enabled: no skipped, Types deb-src deb taken" http://eight.example/debian "$f"

printf 'Types: deb\nURIs: http://off.example/debian\nSuites: trixie\nEnabled: no\n' \
  >"$work/a-disabled.sources"
printf 'Types: deb\nURIs: http://sixteen.example/debian\nSuites: trixie\n' >"$work/b-enabled.sources"
expect "deb822: a file's last stanza ends with the file" http://sixteen.example/debian \
  "$work/a-disabled.sources" "$work/b-enabled.sources"

f=$work/src-stanza.sources
cat >"$f" <<'EOF'
Types: deb-src
URIs: http://src.example/debian
Suites: bookworm
Components: main
EOF
expect_none "deb822: Types deb-src only" "$f"

f=$work/continued.sources
cat >"$f" <<'EOF'
Types: deb
URIs: cdrom:[Debian GNU/Linux]/
 http://nine.example/debian
Suites:
 trixie
 trixie-updates
Components: main
EOF
expect "deb822: continuation lines, a cdrom URI skipped" http://nine.example/debian "$f"

f=$work/commented-uri.sources
cat >"$f" <<'EOF'
Types: deb
URIs:
# http://commented.example/debian
 http://fourteen.example/debian
Suites: bookworm
Components: main
EOF
expect "deb822: a comment between a field's lines" http://fourteen.example/debian "$f"

f=$work/security-uri.list
cat >"$f" <<'EOF'
deb http://sec.example/debian-security bookworm main
deb http://twelve.example/pub/deb bookworm main
EOF
expect "a debian-security URI skipped whatever its suite" http://twelve.example/pub/deb "$f"

list=$work/mirrors-debian.list
printf '# the mirrors\n\nhttp://ten.example/debian\tpriority:1\nhttp://eleven.example/debian\n' >"$list"
f=$work/mirror-file.sources
cat >"$f" <<EOF
Types: deb
URIs: mirror+file://$list
Suites: trixie trixie-updates
Components: main
EOF
expect "a mirror+file: URI: the first URI of its list" http://ten.example/debian "$f"

expect "the first file of several with a mirror" http://one.example/debian \
  "$work/security-only.sources" "$work/debian.sources" "$work/sources.list"
expect_none "no readable file" "$work/missing.sources"

# FB4_MIRROR overrides the sources.
checks=$((checks + 1))
got=$(FB4_MIRROR=http://override.example/debian "$script" --print-mirror "$work/debian.sources")
if [ "$got" != http://override.example/debian ]; then
  echo "FAILED: FB4_MIRROR did not override the sources: printed \"$got\""
  failed=1
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "fb4-server.sh's mirror: $checks checks passed"
