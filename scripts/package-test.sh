#!/usr/bin/env bash
# Tests the installation and the Debian package on this machine:
#   - builds the tools for prefix /usr (tests off) and stages `cmake --install`
#     into a temporary DESTDIR: the tree, the modes, and that a second install
#     keeps an edited default password file;
#   - builds the package with `cpack -G DEB` and checks its fields and files;
#   - installs it with dpkg, lints the installed manual pages, runs the
#     installed /usr/bin/mdprune and /usr/bin/selstat on a fresh embedded
#     sample database (as scripts/sample.sh does) and, through a private
#     Firebird server on 127.0.0.1 that this script starts and stops, with and
#     without the installed default password file;
#   - checks that reinstalling keeps an edited default password file
#     (conffile), then purges the package, leaving the machine as it was.
# It refuses to run when the package or any file it ships is already on the
# machine. Runs as root (through sudo when started by another user).
#   scripts/package-test.sh [build-folder]     (default: build-package)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-package}
password_file=/etc/ibtools/password

# dpkg needs root, and so do the runs of the installed tools, which read the
# root-owned default password file.
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"

# The files the package ships. The test installs and purges the package, so
# it must not find it, or any of these, on the machine already.
shipped_files=(/usr/bin/mdprune /usr/bin/selstat /usr/share/man/man1/mdprune.1.gz
               /usr/share/man/man1/selstat.1.gz "$password_file")
case "$(dpkg-query -W -f='${Status}' ibtools 2>/dev/null || true)" in
  *" installed" | *config-files | *unpacked | *half-*)
    echo "the package ibtools is on this machine: purge it first"; exit 1 ;;
esac
for f in "${shipped_files[@]}"; do
  if [ -e "$f" ]; then
    echo "$f already exists (a cmake --install to /usr?): remove it first"; exit 1
  fi
done

# What the test needs besides the build's own packages (scripts/setup.sh):
# dpkg-shlibdeps for the package's library dependencies, and the manual
# page tools for the lint.
needed=(dpkg-dev man-db groff-base mandoc)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

"$top/scripts/setup.sh" "$build" -DIBTOOLS_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DIBTOOLS_PASSWORD_FILE="$password_file"

work=$(mktemp -d /tmp/ibtools-package-test.XXXXXX)
chmod 755 "$work"
installed=no
server_pid=""
# Stops the private server: TERM, and KILL when it has not ended within
# 3 seconds (a Firebird server does not always end on TERM).
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  local state
  for _ in $(seq 30); do
    state=$(awk '{print $3}' "/proc/$server_pid/stat" 2>/dev/null || echo gone)
    [ "$state" = Z ] || [ "$state" = gone ] && break
    sleep 0.1
  done
  kill -KILL "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
cleanup() {
  stop_server
  if [ "$installed" = yes ]; then
    echo "purging the package"
    dpkg --purge ibtools >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }

# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Runs a program, keeping its standard output (CR LF lines), its standard
# error and its exit code in $work/out, $work/err and $rc.
rc=0
run() {
  rc=0
  "$@" >"$work/out" 2>"$work/err" </dev/null || rc=$?
}

# expect_run DESCRIPTION EXIT_CODE EXPECTED_TEXT: the last run ended with
# that exit code, wrote nothing to standard error, ended every line with
# CR LF, and printed the expected text (CRs and the blanks that pad catalog
# names removed).
expect_run() {
  local what=$1 code=$2 expected=$3
  local text
  text=$(tr -d '\r' <"$work/out" | sed 's/ *$//')
  if [ "$rc" -ne "$code" ]; then
    fail "$what: exit code $rc, expected $code"; cat "$work/out"; return
  fi
  if [ -s "$work/err" ]; then
    fail "$what: wrote to standard error"; cat "$work/err"; return
  fi
  if [ -s "$work/out" ] && grep -qv $'\r$' "$work/out"; then
    fail "$what: a line does not end with CR LF"; return
  fi
  if [ "$text" != "$expected" ]; then
    fail "$what: unexpected output"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$text") || true
    return
  fi
  pass "$what"
}

# Creates the sample database (SQL dialect 1) as scripts/sample.sh does.
make_sample() {
  rm -f "$1"
  { echo "create database '$1';"; cat "$top/sample/sample.sql"; } |
    isql-fb -q -bail -sqldialect 1
}

# Names of one kind of user object in a database, one a line, sorted.
catalog() {
  local db=$1 query=$2
  shift 2
  printf 'set heading off;\n%s;\n' "$query" |
    isql-fb -q -bail "$@" "$db" | sed 's/ *$//; /^$/d' | LC_ALL=C sort | tr '\n' ' '
}
objects_query="select 'r:' || trim(rdb\$relation_name) from rdb\$relations where coalesce(rdb\$system_flag, 0) = 0
union all select 'p:' || trim(rdb\$procedure_name) from rdb\$procedures where coalesce(rdb\$system_flag, 0) = 0
union all select 'x:' || trim(rdb\$exception_name) from rdb\$exceptions where coalesce(rdb\$system_flag, 0) = 0
union all select 't:' || trim(rdb\$trigger_name) from rdb\$triggers where coalesce(rdb\$system_flag, 0) = 0
  and not exists(select * from rdb\$check_constraints c where c.rdb\$trigger_name = rdb\$triggers.rdb\$trigger_name)
union all select 'c:' || trim(c.rdb\$constraint_name) from rdb\$relation_constraints c
  join rdb\$relations r on r.rdb\$relation_name = c.rdb\$relation_name
  where coalesce(r.rdb\$system_flag, 0) = 0
  and c.rdb\$constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY', 'CHECK')
union all select 'i:' || trim(rdb\$index_name) from rdb\$indices where coalesce(rdb\$system_flag, 0) = 0
  and rdb\$index_name not starting with 'RDB\$'"

mode_of() { stat -c '%a %U:%G' "$1"; }

expected_usage_mdprune='
Sintax: mdprune [options]

  -database {"database name"}
  -user     {user name}
  -password {password}
  -silent   = silent processing
  -ce       = commit after each object
  -v {view1 view2 ... viewN |*}
  -p {sproc1 sproc2 ... sprocN |*}
  -t {trigger1 trigger2 ... triggerN |*}
  -i {index1 index2 ... indexN |*}
  -c {constraint1 constraint2 ... constraintN |*}
  -x {exception1 exception2 ... exceptionN |*}
  -f {udf1 udf2 ... udfN |*}
  -k {package1 package2 ... packageN |*}
  -dryrun   = change nothing: show the tree and the server'"'"'s answer
  -nodbtriggers = do not run the database triggers
  -recreate {file} = write the script that re-creates what is dropped
  -column {table1.column1 table2.column2 ... tableN.columnN}
  -apply {file} = make the change in file between the drops and the re-creates
  -wait {seconds} = how long a lock conflict may wait (default 10, 0 = no wait)
  -report {file} = write what happened to each object of the tree (JSON)
  -graph {file} = write the drop tree as a Graphviz graph'
expected_usage_selstat='please retry, specifing an option
plausible options are:

 -user       default user name
 -password   default password
 -c          commit after each index
 -s          include system defined indices
 -u          include unique indices
 -nodbtriggers  do not run the database triggers
 "database name"'
expected_sample_tree='dropping metadata:
OPEN_ORDERS (v)
   OPEN_ORDERS_BY_CITY (v)
      OPEN_TOTAL (p)
UNKNOWN_CUSTOMER (x)
   CHECK_CUSTOMER (p)
PK_CUSTOMERS (c)
   FK_ORDERS_CUSTOMER (c)
IDX_ORDERS_STATUS (i)
   SHIP_CUSTOMER (p)
      SHIP_ORDER (p)'
# What the sample run leaves of the sample's objects (kind: relation,
# procedure, exception, trigger, constraint, index): the constraints
# PK_ORDERS and UQ_CUSTOMER_NAME have indices of the same names.
expected_left='c:CHK_AMOUNT c:PK_ORDERS c:UQ_CUSTOMER_NAME i:IDX_CUSTOMERS_CITY i:PK_ORDERS i:UQ_CUSTOMER_NAME r:CUSTOMERS r:ORDERS t:ORDERS_BI x:ORDER_TOO_LARGE '
selstat_lines() {
  local db=$1
  shift
  printf '%s\n' "selstat: connecting database $db" "selstat: fetch out index names" \
    "selstat: updating indices"
  for index in "$@"; do echo "selstat: updating index $index"; done
  echo "selstat: commit"
}
all_indices=(PK_CUSTOMERS UQ_CUSTOMER_NAME PK_ORDERS FK_ORDERS_CUSTOMER
             IDX_ORDERS_STATUS IDX_CUSTOMERS_CITY)

# The files the package ships, with their modes, as `dpkg-deb -c` lists them.
expected_contents="drwxr-xr-x root/root ./etc/
drwxr-xr-x root/root ./etc/ibtools/
-rw-r----- root/root ./etc/ibtools/password
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/mdprune
-rwxr-xr-x root/root ./usr/bin/selstat
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/mdprune.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/selstat.1.gz"

echo "== cmake --install into a staging folder"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" >"$work/install.log"
listing=$(cd "$stage" && find . -mindepth 1 | sort |
  while read -r f; do echo "$(stat -c '%A' "$f") ${f#.}"; done)
expected_listing="drwxr-xr-x /etc
drwxr-xr-x /etc/ibtools
-rw-r----- /etc/ibtools/password
drwxr-xr-x /usr
drwxr-xr-x /usr/bin
-rwxr-xr-x /usr/bin/mdprune
-rwxr-xr-x /usr/bin/selstat
drwxr-xr-x /usr/share
drwxr-xr-x /usr/share/man
drwxr-xr-x /usr/share/man/man1
-rw-r--r-- /usr/share/man/man1/mdprune.1.gz
-rw-r--r-- /usr/share/man/man1/selstat.1.gz"
if [ "$listing" = "$expected_listing" ]; then pass "install tree"; else
  fail "install tree"; diff <(echo "$expected_listing") <(echo "$listing") || true; fi
check "template's first line is empty" \
  test "$(head -n 1 "$stage$password_file")" = ""
check "template explains that only the first line counts" \
  grep -q "only the first line counts" "$stage$password_file"
{ echo "staged-secret"; tail -n +2 "$stage$password_file"; } >"$work/edited"
cp "$work/edited" "$stage$password_file"
DESTDIR="$stage" cmake --install "$build" >"$work/install.log"
check "a second install keeps an edited password file" \
  cmp -s "$work/edited" "$stage$password_file"
check "the install says it kept it" grep -q "Keeping: $stage$password_file" "$work/install.log"

echo "== cpack -G DEB"
rm -f "$build"/ibtools_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
debs=("$build"/ibtools_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $build"; exit 1; }
deb=${debs[0]}
echo "package: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libfbclient2 libc6 libstdc++6; do
  check "Depends names $lib" grep -qF ", $lib" <<<", $depends"
done
check "package name" test "$(dpkg-deb -f "$deb" Package)" = ibtools
contents=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $NF}')
if [ "$contents" = "$expected_contents" ]; then pass "package contents"; else
  fail "package contents"; diff <(echo "$expected_contents") <(echo "$contents") || true; fi
dpkg-deb -e "$deb" "$work/control"
check "the password file is a conffile" \
  test "$(cat "$work/control/conffiles")" = "$password_file"

echo "== dpkg -i"
installed=yes
dpkg -i "$deb" </dev/null
check "dpkg says installed" \
  test "$(dpkg-query -W -f='${Status}' ibtools)" = "install ok installed"
check "mdprune on the PATH is /usr/bin/mdprune" test "$(command -v mdprune)" = /usr/bin/mdprune
check "selstat on the PATH is /usr/bin/selstat" test "$(command -v selstat)" = /usr/bin/selstat
check "password file mode 640 root:root" test "$(mode_of "$password_file")" = "640 root:root"
check "password file's first line is empty" test "$(head -n 1 "$password_file")" = ""

echo "== manual pages"
for page in mdprune selstat; do
  path=$(man -w "$page" 2>/dev/null || true)
  check "man finds $page at /usr/share/man/man1/$page.1.gz" \
    test "$path" = "/usr/share/man/man1/$page.1.gz"
  run env MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz"
  check "man -l $page renders without warnings" test "$rc" -eq 0 -a ! -s "$work/err"
  check "man -l $page shows its synopsis" grep -q "^SYNOPSIS" "$work/out"
  zcat "/usr/share/man/man1/$page.1.gz" >"$work/$page.1"
  run groff -ww -man -z "$work/$page.1"
  check "groff -ww $page: no warnings" test "$rc" -eq 0 -a ! -s "$work/err" -a ! -s "$work/out"
  run mandoc -T lint "$work/$page.1"
  check "mandoc -T lint $page: clean" test "$rc" -eq 0 -a ! -s "$work/err" -a ! -s "$work/out"
  [ "$rc" -eq 0 ] || cat "$work/out" "$work/err"
  check "$page page names the password file" grep -q "^/etc/ibtools/password" \
    <(MANWIDTH=200 man -l "/usr/share/man/man1/$page.1.gz" 2>/dev/null | sed 's/^ *//')
done

echo "== installed tools, embedded sample database"
db="$work/sample.fdb"
make_sample "$db"
run /usr/bin/mdprune
expect_run "mdprune without arguments: usage" 1 "$expected_usage_mdprune"
run /usr/bin/selstat
expect_run "selstat without arguments: usage" 1 "$expected_usage_selstat"
run /usr/bin/selstat -u "$db"
expect_run "selstat -u on the sample" 0 "$(selstat_lines "$db" "${all_indices[@]}")"
run /usr/bin/mdprune -database "$db" -v open_orders -x unknown_customer \
  -c pk_customers -i idx_orders_status
expect_run "mdprune on the sample" 0 "$expected_sample_tree"
left=$(catalog "$db" "$objects_query")
if [ "$left" = "$expected_left" ]; then pass "the sample's dropped objects are gone, the others stay"
else fail "the sample's dropped objects are gone, the others stay: left $left"; fi

echo "== the installed default password file"
chmod 644 "$password_file"
for tool in mdprune selstat; do
  if [ $tool = mdprune ]; then run /usr/bin/mdprune -database "$db" -v nope; else
    run /usr/bin/selstat "$db"; fi
  text=$(tr -d '\r' <"$work/out")
  check "$tool refuses a password file open to other users (exit 2)" test "$rc" -eq 2
  check "$tool names $password_file in its message" grep -qF \
    "default password file $password_file is open to other users" <<<"$text"
done
chmod 640 "$password_file"

echo "== through a private server (127.0.0.1/port:path)"
# A server of its own: configuration, lock folder and security database
# copied into $work, SYSDBA's password random; the machine's own server and
# security database are never touched.
root="$work/server"
mkdir -p "$root/intl" "$root/lock" "$root/tmp"
cp /etc/firebird/3.0/plugins.conf /etc/firebird/3.0/fbtrace.conf "$root/"
libdir=/usr/lib/x86_64-linux-gnu/firebird/3.0
cp "$libdir/firebird.msg" "$root/"
cp -L "$libdir"/intl/* "$root/intl/"
cp /var/lib/firebird/3.0/system/security3.fdb "$root/security3.fdb"
echo "security.db = $root/security3.fdb" >"$root/databases.conf"
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 30000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port"; exit 1; }
sed -E 's/^([[:space:]]*(RemoteServicePort|RemoteServiceName|RemoteBindAddress|SecurityDatabase|IpcName|TempDirectories|RemoteAuxPort)\b)/# \1/I' \
  /etc/firebird/3.0/firebird.conf >"$root/firebird.conf"
cat >>"$root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
RemoteAuxPort = 0
SecurityDatabase = $root/security3.fdb
IpcName = IBTOOLS_PACKAGE_TEST_$$
TempDirectories = $root/tmp
EOF
server_env=(env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$root" FIREBIRD_LOCK="$root/lock"
            FIREBIRD_TMP="$root/tmp")
check_sec=$(printf 'set list on;\nselect mon$sec_database from mon$database;\n' |
  "${server_env[@]}" isql-fb -q -bail "$root/security3.fdb")
grep -q "Self" <<<"$check_sec" ||
  { echo "the security database copy is not its own: $check_sec"; exit 1; }
sysdba_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
  "$sysdba_password" | "${server_env[@]}" isql-fb -q -bail -user SYSDBA "$root/security3.fdb"
served="$work/served.fdb"
make_sample "$served"
chmod 644 "$served"
(cd "$root" && exec "${server_env[@]}" /usr/sbin/firebird </dev/null >"$root/server.log" 2>&1) &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$root/server.log"; exit 1; }
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null ||
  { echo "the private server does not listen on port $port"; cat "$root/server.log"; exit 1; }
dsn="127.0.0.1/$port:$served"
login_refused='Your user name and password are not defined. Ask your database administrator to set up a Firebird login'

run env -u ISC_PASSWORD /usr/bin/selstat "$dsn"
expect_run "selstat, empty default password: login refused" 2 \
  "selstat: connecting database $dsn
$login_refused"
# With no password sent, the client library takes ISC_PASSWORD; ISC_USER
# is never used, since the tools always send a user name (SYSDBA).
run env ISC_USER=nobody_at_all ISC_PASSWORD="$sysdba_password" /usr/bin/selstat "$dsn"
expect_run "no password sent: the client takes ISC_PASSWORD" 0 \
  "$(selstat_lines "$dsn" FK_ORDERS_CUSTOMER IDX_ORDERS_STATUS IDX_CUSTOMERS_CITY)"
run env -u ISC_PASSWORD /usr/bin/selstat -password "$sysdba_password" "$dsn"
expect_run "selstat -password through the server" 0 \
  "$(selstat_lines "$dsn" FK_ORDERS_CUSTOMER IDX_ORDERS_STATUS IDX_CUSTOMERS_CITY)"
{ echo "$sysdba_password"; tail -n +2 "$password_file"; } >"$work/configured"
cp "$work/configured" "$password_file"
check "cp kept the file's mode" test "$(mode_of "$password_file")" = "640 root:root"
run env -u ISC_PASSWORD /usr/bin/selstat -c "$dsn"
expect_run "selstat with the configured default password" 0 \
  "$(selstat_lines "$dsn" FK_ORDERS_CUSTOMER IDX_ORDERS_STATUS IDX_CUSTOMERS_CITY |
     sed '/updating index/a selstat: commit retaining')"
run env -u ISC_PASSWORD /usr/bin/mdprune -database "$dsn" -x unknown_customer
expect_run "mdprune with the configured default password" 0 "dropping metadata:
UNKNOWN_CUSTOMER (x)
   CHECK_CUSTOMER (p)"
run env -u ISC_PASSWORD /usr/bin/mdprune -database "$dsn" -password wrong -x order_too_large
expect_run "-password wins over the default password" 2 "$login_refused"
if id nobody >/dev/null 2>&1; then
  as_nobody=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups env -u ISC_PASSWORD HOME=/)
  run "${as_nobody[@]}" /usr/bin/selstat "$dsn"
  expect_run "a user who cannot read the password file gets an error" 2 \
    "cannot read default password file $password_file: Permission denied"
  chgrp "$(id -gn nobody)" "$password_file"
  run "${as_nobody[@]}" /usr/bin/selstat "$dsn"
  expect_run "given the file's group, that user logs in with it" 0 \
    "$(selstat_lines "$dsn" FK_ORDERS_CUSTOMER IDX_ORDERS_STATUS IDX_CUSTOMERS_CITY)"
  chgrp root "$password_file"
fi
stop_server

echo "== reinstall keeps the configured password file (conffile)"
dpkg -i "$deb" </dev/null >/dev/null
check "the configured password survives dpkg -i" \
  cmp -s "$work/configured" "$password_file"

echo "== dpkg --purge"
dpkg --purge ibtools >/dev/null
installed=no
check "dpkg no longer lists the package" \
  test -z "$(dpkg-query -W -f='${Status}' ibtools 2>/dev/null | grep ' installed')"
for f in "${shipped_files[@]}" /etc/ibtools; do
  check "$f is gone" test ! -e "$f"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
