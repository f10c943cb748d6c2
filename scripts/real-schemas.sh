#!/usr/bin/env bash
# Runs mdprune's full wipe on the real schemas: two public Firebird schemas
# that nobody on this project wrote, kept as third-party test data in
# ../shared/real-schemas (next to the repository's top folder) and read from
# there at run time; nothing of them is copied into the repository.
#
# For each schema it builds a template database once (page size 8192,
# dialect 3, the schema's character set, asynchronous writes), then runs
#   mdprune -database <copy> -v * -p * -t * -x * -f * -c * -i * -k *
# with -recreate FILE on fresh copies, once without -ce and with
# -nodbtriggers, once with -ce and the database triggers firing, and checks
# each run: exit code 0, nothing on standard error, no "(ERROR)" line, no
# user object of those kinds left, every table's row count unchanged; then
# FILE replayed with isql-fb -bail -i restores the metadata (the extracts of
# isql-fb -x before the run and after the replay hold the same statements,
# order aside, compared by metadata_compare) and the rows; a dry run with
# -recreate writes the same script as the run without -ce. One line per
# check; exit code 0 only when every check passed.
#
# The two runs and the dry run write -report FILE and -graph FILE as well:
# scripts/check_report.py checks the report against the tree lines printed
# (each a node, the same kinds, names, depths and parents; results that fit
# the exit code), and dot -Tsvg must draw the graph. A run as a user who
# owns nothing (-user MDPRUNE_NOBODY, -x '*') on a fresh copy has each drop
# refused by the server for want of privileges: its report must say
# refused, with the server's message, and the copy keep its metadata.
#
# Before the runs it puts each schema through isql's own metadata extract
# (isql-fb -x, loaded into a new database, extracted again) and compares the
# two with the test harness's metadata_compare; what isql cannot carry over
# is shown on NOTE lines, which are not failures (they are isql's, not
# mdprune's), and tells which differences a round trip through mdprune may
# show that are not its own. A dry run of the same wipe on a copy must leave
# its metadata and rows as they were.
#
#   scripts/real-schemas.sh [--mdprune PATH] [--metadata-compare PATH]
#                           [--schemas DIR] [--no-packages]
#                           [--timeout SECONDS] [--keep]
#
# When the schemas' folder is not there, the script says so and exits 0.
# IBTOOLS_ENGINE picks the embedded engine as for scripts/test.sh: 3 (the
# default), 4 or 5, with build-fb4/ or build-fb5/ as the default build.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
engine=${IBTOOLS_ENGINE:-3}
case $engine in
  3) build=${BUILD_DIR:-$top/build} ;;
  4|5) build=${BUILD_DIR:-$top/build-fb$engine} ;;
  *) echo "IBTOOLS_ENGINE must be 3, 4 or 5, not $engine" >&2; exit 2 ;;
esac
mdprune=$build/mdprune/mdprune
metadata_compare=$build/testing/metadata_compare
schemas=${REAL_SCHEMAS_DIR:-$top/../shared/real-schemas}
packages=yes
keep=no
timeout_seconds=600
# Lines of mdprune's messages shown per run; the rest is counted.
shown_messages=20
# Names shown per check that found objects left.
shown_names=8

usage() {
  cat <<EOF
usage: scripts/real-schemas.sh [options]
  --mdprune PATH     the mdprune binary (default: \$BUILD_DIR/mdprune/mdprune,
                     or build/mdprune/mdprune of the repository)
  --metadata-compare PATH
                     the harness's metadata_compare binary (default:
                     \$BUILD_DIR/testing/metadata_compare, or
                     build/testing/metadata_compare of the repository)
  --schemas DIR      the folder of the real schemas (default: \$REAL_SCHEMAS_DIR,
                     or ../shared/real-schemas next to the repository's top folder)
  --no-packages      leave -k '*' out of mdprune's command line (for a build
                     that has no -k yet)
  --timeout SECONDS  the longest one mdprune run may take (default 600)
  --keep             keep the temporary folder (databases and outputs)
EOF
}

while [ $# -gt 0 ]; do
  case $1 in
    --mdprune) [ $# -ge 2 ] || { usage >&2; exit 2; }; mdprune=$2; shift 2 ;;
    --metadata-compare) [ $# -ge 2 ] || { usage >&2; exit 2; }; metadata_compare=$2; shift 2 ;;
    --schemas) [ $# -ge 2 ] || { usage >&2; exit 2; }; schemas=$2; shift 2 ;;
    --timeout) [ $# -ge 2 ] || { usage >&2; exit 2; }; timeout_seconds=$2; shift 2 ;;
    --no-packages) packages=no; shift ;;
    --keep) keep=yes; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done

schemas=$(realpath -m "$schemas")
if [ ! -d "$schemas" ]; then
  echo "real schemas not found at $schemas: skipped"
  exit 0
fi
[[ $timeout_seconds =~ ^[1-9][0-9]*$ ]] ||
  { echo "--timeout needs a whole number of seconds, not $timeout_seconds" >&2; exit 2; }
[ -x "$mdprune" ] ||
  { echo "no mdprune binary at $mdprune: build first or give --mdprune" >&2; exit 2; }
mdprune=$(realpath "$mdprune")
[ -x "$metadata_compare" ] ||
  { echo "no metadata_compare binary at $metadata_compare: build first or give --metadata-compare" >&2; exit 2; }
metadata_compare=$(realpath "$metadata_compare")
for program in isql-fb gfix timeout dot python3; do
  command -v "$program" >/dev/null ||
    { echo "$program is missing (Debian packages firebird3.0-utils, coreutils, graphviz, python3)" >&2; exit 2; }
done
check_report=$top/scripts/check_report.py

work=$(mktemp -d "${TMPDIR:-/tmp}/ibtools-real-schemas.XXXXXX")
cleanup() {
  if [ "$keep" = yes ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
# Every embedded engine started here (isql-fb, gfix, mdprune) keeps its
# locks in the run's own folder. No server, user or password is involved.
mkdir -p "$work/lock" "$work/tmp"
export FIREBIRD_LOCK=$work/lock FIREBIRD_TMP=$work/tmp
unset FIREBIRD ISC_USER ISC_PASSWORD
if [ "$engine" != 3 ]; then
  # Its client library (LD_LIBRARY_PATH) for isql-fb, gfix and mdprune.
  eval "$("$top/scripts/engine.sh" "$engine" "$build" | grep '^export LD_LIBRARY_PATH=')"
  echo "engine: Firebird $engine, client library from $LD_LIBRARY_PATH"
fi

passed=0
failed=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

now_ms() { date +%s%3N; }
seconds_since() { # start in ms -> "1.234"
  local ms=$(($(now_ms) - $1))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

# Up to $shown_names of the words on standard input, comma-separated.
some_names() {
  awk -v max="$shown_names" '
    NR <= max { printf "%s%s", (NR > 1 ? ", " : ""), $0 }
    END { if (NR > max) printf ", ... (%d more)", NR - max }'
}

# The catalog query: one line "OBJ|kind|name" per user object of the kinds
# that the wipe drops (and per table), one line "ROWS|table|count" per
# persistent user table. Temporary tables are left out of the row counts:
# a new connection always sees them empty.
catalog_sql() {
  cat <<'EOF'
set heading off;
set list off;
select 'OBJ|' || trim(k) || '|' || trim(n) from (
  select 'view' k, r.rdb$relation_name n from rdb$relations r
    where r.rdb$view_blr is not null and coalesce(r.rdb$system_flag, 0) = 0
  union all
  select iif(p.rdb$package_name is null, 'procedure', 'package_procedure'),
         iif(p.rdb$package_name is null, '', trim(p.rdb$package_name) || '.')
           || trim(p.rdb$procedure_name)
    from rdb$procedures p where coalesce(p.rdb$system_flag, 0) = 0
  union all
  select iif(f.rdb$package_name is not null, 'package_function',
             iif(f.rdb$module_name is null, 'psql_function', 'external_function')),
         iif(f.rdb$package_name is null, '', trim(f.rdb$package_name) || '.')
           || trim(f.rdb$function_name)
    from rdb$functions f where coalesce(f.rdb$system_flag, 0) = 0
  union all
  select 'package', k.rdb$package_name from rdb$packages k
    where coalesce(k.rdb$system_flag, 0) = 0
  union all
  select iif(t.rdb$relation_name is null, 'database_trigger', 'table_trigger'),
         t.rdb$trigger_name
    from rdb$triggers t
    where coalesce(t.rdb$system_flag, 0) = 0
      and not exists(select * from rdb$check_constraints cc
                     where cc.rdb$trigger_name = t.rdb$trigger_name)
  union all
  select 'exception', e.rdb$exception_name from rdb$exceptions e
    where coalesce(e.rdb$system_flag, 0) = 0
  union all
  select replace(trim(c.rdb$constraint_type), ' ', '_'), c.rdb$constraint_name
    from rdb$relation_constraints c
    join rdb$relations r on r.rdb$relation_name = c.rdb$relation_name
    where c.rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY', 'CHECK')
      and coalesce(r.rdb$system_flag, 0) = 0
  union all
  select iif(exists(select * from rdb$relation_constraints rc
                    where rc.rdb$index_name = i.rdb$index_name),
             'constraint_index', 'index'),
         i.rdb$index_name
    from rdb$indices i
    join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name
    where coalesce(i.rdb$system_flag, 0) = 0 and coalesce(r.rdb$system_flag, 0) = 0
  union all
  select iif(r.rdb$relation_type in (4, 5), 'temporary_table', 'table'),
         r.rdb$relation_name
    from rdb$relations r
    where r.rdb$view_blr is null and coalesce(r.rdb$system_flag, 0) = 0
);
set term ^;
execute block returns (line varchar(200)) as
  declare n varchar(63);
  declare c bigint;
begin
  for select trim(rdb$relation_name) from rdb$relations
      where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0
        and coalesce(rdb$relation_type, 0) = 0
      order by rdb$relation_name into :n do
  begin
    execute statement 'select count(*) from "' || replace(n, '"', '""') || '"' into :c;
    line = 'ROWS|' || n || '|' || c;
    suspend;
  end
end^
set term ;^
EOF
}

# catalog DB OUT: the catalog's lines of DB, without isql's padding, in
# OUT. Database triggers are not fired: a connect trigger must not change
# what is counted.
catalog() {
  local rc=0
  catalog_sql >"$work/catalog.sql"
  isql-fb -q -nod -ch UTF8 -user SYSDBA -i "$work/catalog.sql" "$1" \
    >"$work/catalog.out" 2>"$work/catalog.err" </dev/null || rc=$?
  if [ "$rc" -ne 0 ] || [ -s "$work/catalog.err" ]; then
    echo "isql-fb exit code $rc reading the catalog of $1:"
    cat "$work/catalog.err"
    return 1
  fi
  sed -n 's/[[:space:]]*$//; /^OBJ|/p; /^ROWS|/p' "$work/catalog.out" >"$2"
}

# script_body FILE: the script without the header lines that name the run.
script_body() {
  grep -vE '^   (database|written|command line): ' "$1"
}

# count FILE KIND...: the number of objects of those kinds in a catalog file.
count() {
  local file=$1
  shift
  awk -F'|' -v kinds=" $* " '$1 == "OBJ" && index(kinds, " " $2 " ") { n++ } END { print n + 0 }' "$file"
}

# names FILE KIND...: their names, one a line.
names() {
  local file=$1
  shift
  awk -v kinds=" $* " '
    /^OBJ\|/ { rest = substr($0, 5); k = substr(rest, 1, index(rest, "|") - 1)
               if (index(kinds, " " k " ")) print substr(rest, length(k) + 2) }' "$file"
}

# rows FILE: "table|count" lines, sorted.
rows() {
  awk '/^ROWS\|/ { rest = substr($0, 6); n = split(rest, p, "|")
                   name = substr(rest, 1, length(rest) - length(p[n]) - 1)
                   print name "|" p[n] }' "$1" | LC_ALL=C sort
}

# The checks of what is left: label, then the kinds it covers.
checks=(
  "views|view"
  "standalone procedures|procedure"
  "procedures in packages|package_procedure"
  "standalone functions (PSQL and external)|psql_function external_function"
  "functions in packages|package_function"
  "packages|package"
  "table triggers (check constraints' excepted)|table_trigger"
  "database triggers|database_trigger"
  "exceptions|exception"
  "PRIMARY KEY constraints|PRIMARY_KEY"
  "UNIQUE constraints|UNIQUE"
  "FOREIGN KEY constraints|FOREIGN_KEY"
  "CHECK constraints|CHECK"
  "user indices (constraints' included)|index constraint_index"
)

# connection NAME: the options of isql-fb (and of metadata_compare) that
# reach a database of the schema NAME: its user and connection character set.
connection() {
  case $1 in
    erp_accounting.sql) echo "-user SYSDBA -ch UTF8" ;;
    *) echo "-user SYSDBA" ;;
  esac
}

# create NAME DB: an empty database for the schema NAME, with its character
# set and asynchronous writes.
create() {
  local name=$1 db=$2 create
  case $name in
    erp_accounting.sql)
      create="SET NAMES UTF8;
SET SQL DIALECT 3;
CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251;" ;;
    *)
      # The default character set stays NONE.
      create="SET SQL DIALECT 3;
CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 8192;" ;;
  esac
  local rc=0
  isql-fb -q -bail <<<"$create" >"$work/load.out" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] || [ ! -f "$db" ]; then
    echo "cannot create the database for $name (isql-fb exit code $rc):"
    cat "$work/load.out"
    return 1
  fi
  gfix -write async -user SYSDBA "$db" >"$work/load.out" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "gfix -write async failed on the empty database for $name (exit code $rc):"
    cat "$work/load.out"
    return 1
  fi
}

# load NAME FILE DB: builds the template database of one schema.
load() {
  local name=$1 file=$2 db=$3 rc=0
  create "$name" "$db" || return 1
  # shellcheck disable=SC2046  # the options are words
  isql-fb -q -bail -sqldialect 3 $(connection "$name") -i "$file" "$db" \
    >"$work/load.out" 2>"$work/load.err" </dev/null || rc=$?
  if [ "$rc" -ne 0 ] || [ -s "$work/load.err" ]; then
    echo "isql-fb stopped loading $name (exit code $rc):"
    tail -n 30 "$work/load.err"
    return 1
  fi
}

# same_metadata NAME BEFORE AFTER LABEL [-rows]: one check (PASS or FAIL)
# that the database AFTER holds the metadata of BEFORE (isql -x, compared as
# statements, order aside, inactive indices included), and with -rows the
# same rows in every persistent table (a count and a checksum of the rows);
# metadata_compare's lines follow a failure. For example, after a run that
# wrote a script and the script's replay on the copy:
#   same_metadata "$name" "$template" "$copy" "metadata and rows restored" -rows
same_metadata() {
  local name=$1 before=$2 after=$3 label=$4 rc=0
  shift 4
  # shellcheck disable=SC2046
  "$metadata_compare" $(connection "$name") "$@" "$before" "$after" \
    >"$work/compare.out" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    pass "$label: $(paste -sd ',' "$work/compare.out" | sed 's/,/, /g')"
  else
    fail "$label (metadata_compare exit code $rc):"
    sed 's/^/  | /' "$work/compare.out"
  fi
}

# isql_round_trip NAME TEMPLATE: extracts the schema with isql-fb -x, loads
# the extract into a new database and compares the two. The load does not
# stop at a failed statement, so that every one is seen; the failures and
# the differences are NOTE lines, not failures.
isql_round_trip() {
  local name=$1 template=$2 rc=0
  local extract="$work/$name.extract.sql" copy="$work/$name.extract.fdb"
  # The extract, with the inactive indices that isql -x leaves out, and each
  # terminator that it writes at the end of a "--" comment (where isql
  # cannot read it) moved to a line of its own.
  # shellcheck disable=SC2046
  "$metadata_compare" $(connection "$name") -loadable "$template" \
    >"$extract" 2>"$work/extract.err" </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "isql-fb -x on $name (exit code $rc): $(head -n 3 "$work/extract.err" | paste -sd '/')"
    return
  fi
  pass "isql-fb -x extracts $name: $(grep -c '' "$extract") lines"
  if [ -s "$work/extract.err" ]; then
    echo "NOTE isql's extract of $name: $(cat "$work/extract.err")" \
      "(sources that end in a -- comment; isql -x cannot load them as it writes them)"
  fi
  create "$name" "$copy" || { fail "cannot create a database for the extract"; return; }
  # shellcheck disable=SC2046
  isql-fb -q -sqldialect 3 $(connection "$name") -i "$extract" "$copy" \
    >"$work/extract.out" 2>"$work/extract.err" </dev/null || true
  local failed_statements
  failed_statements=$(grep -c '^Statement failed' "$work/extract.err" || true)
  if [ "$failed_statements" -gt 0 ]; then
    echo "NOTE isql's extract of $name: $failed_statements statements fail to load:"
    # awk reads the whole file: head would end the pipe early, and the
    # writer's SIGPIPE would end the script (pipefail).
    awk -v shown="$shown_messages" \
      '/^(Statement failed|-|After line)/ && n++ < shown { print "  | " $0 }' \
      "$work/extract.err"
  fi
  # shellcheck disable=SC2046
  "$metadata_compare" $(connection "$name") "$template" "$copy" \
    >"$work/compare.out" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "NOTE isql's extract of $name round-trips: $(cat "$work/compare.out")"
  elif [ "$rc" -eq 1 ]; then
    echo "NOTE isql's extract of $name does not round-trip (a round trip through mdprune may show the same):"
    sed 's/^/  | /' "$work/compare.out"
  else
    fail "metadata_compare on $name (exit code $rc): $(head -n 3 "$work/compare.out" | paste -sd '/')"
  fi
  [ "$keep" = yes ] || rm -f "$copy"
}

# report_checks OUT REPORT GRAPH EXIT-CODE [OPTION...]: the checks of one
# run's -report and -graph files against its standard output OUT (see
# scripts/check_report.py, which takes the options), and dot's drawing.
report_checks() {
  local out=$1 report=$2 graph=$3 exit_code=$4 rc=0 line
  shift 4
  line=$(python3 "$check_report" --output "$out" --report "$report" --graph "$graph" \
           --exit-code "$exit_code" "$@" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ]; then pass "report: $line"
  else fail "report (check_report.py exit code $rc): $line"; fi
  rc=0
  timeout "$timeout_seconds" dot -Tsvg "$graph" >/dev/null 2>"$work/dot.err" || rc=$?
  if [ "$rc" -eq 0 ]; then pass "dot -Tsvg draws the graph ($(grep -c ' -> ' "$graph" || true) edges)"
  else fail "dot -Tsvg exit code $rc: $(head -n 3 "$work/dot.err" | paste -sd '/')"; fi
}

# wipe NAME TEMPLATE CATALOG-BEFORE TAG LABEL [OPTION...]: one run on a fresh
# copy and its checks; its files are named after TAG.
wipe() {
  local name=$1 template=$2 before=$3 tag=$4 label=$5
  shift 5
  local copy="$work/$name.$tag.fdb" out="$work/$name.$tag.out" err="$work/$name.$tag.err"
  local script="$work/$name.$tag.recreate.sql"
  local report="$work/$name.$tag.json" graph="$work/$name.$tag.dot"
  cp "$template" "$copy"
  local args=(-database "$copy" "$@" -recreate "$script" -report "$report" -graph "$graph"
              -v '*' -p '*' -t '*' -x '*' -f '*' -c '*' -i '*')
  [ "$packages" = yes ] && args+=(-k '*')
  local shown=("<copy>" "${args[@]:2}")
  echo "-- $name, $label: mdprune -database ${shown[*]//\*/\'*\'}"
  local start rc=0 seconds
  start=$(now_ms)
  timeout --kill-after=10 "$timeout_seconds" "$mdprune" "${args[@]}" \
    >"$out.raw" 2>"$err" </dev/null || rc=$?
  seconds=$(seconds_since "$start")
  tr -d '\r' <"$out.raw" >"$out"

  # Tree lines: a name and a kind tag, indented by steps of three blanks.
  # Every other line but the heading is a message (a refused statement, a
  # name given no statement, the error that ended the run).
  local tree_pattern='^( {3})*[^ ].* \(([a-z]|ERROR)\)$'
  local tree_lines message_lines error_lines
  tree_lines=$(grep -cE "$tree_pattern" "$out" || true)
  grep -vE "$tree_pattern" "$out" | grep -vxF 'dropping metadata: ' >"$out.messages" || true
  message_lines=$(grep -c '' "$out.messages" || true)
  grep -E '\(ERROR\)$' "$out" | sed 's/^ *//; s/ (ERROR)$//' >"$out.errors" || true
  error_lines=$(grep -c '' "$out.errors" || true)
  echo "time ${seconds} s, $tree_lines tree lines, $message_lines message lines, exit code $rc"
  if [ "$message_lines" -gt 0 ]; then
    head -n "$shown_messages" "$out.messages" | sed 's/^/  | /'
    [ "$message_lines" -le "$shown_messages" ] ||
      echo "  | ... ($((message_lines - shown_messages)) more lines; --keep keeps the whole output)"
  fi

  if [ "$rc" -eq 0 ]; then pass "exit code 0"
  elif [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    fail "exit code $rc: stopped after $timeout_seconds s"
  else
    # The message that ended the run follows the last tree line.
    local last ending
    last=$(grep -nE "$tree_pattern" "$out" | tail -n 1 | cut -d: -f1)
    ending=$(tail -n +"$((${last:-1} + 1))" "$out" | paste -sd '/' | sed 's|/| / |g')
    fail "exit code $rc (expected 0); the output ends with: ${ending:-nothing}"
  fi
  if [ -s "$err" ]; then
    fail "standard error holds $(grep -c '' "$err" || true) lines: $(head -n 3 "$err" | paste -sd '/')"
  else
    pass "nothing on standard error"
  fi
  if [ "$error_lines" -eq 0 ]; then pass 'no line ends in "(ERROR)"'
  else fail "$error_lines lines end in \"(ERROR)\": $(some_names <"$out.errors")"; fi
  report_checks "$out.raw" "$report" "$graph" "$rc"

  local after="$work/$name.$tag.catalog"
  if ! catalog "$copy" "$after"; then
    fail "cannot read the catalog after the run"
    [ "$keep" = yes ] || rm -f "$copy"
    return
  fi
  local check check_label kinds left total
  for check in "${checks[@]}"; do
    check_label=${check%%|*}
    kinds=${check#*|}
    # shellcheck disable=SC2086  # the kinds are words
    total=$(count "$before" $kinds)
    # shellcheck disable=SC2086
    left=$(count "$after" $kinds)
    if [ "$left" -eq 0 ]; then pass "$check_label: none left (of $total)"
    else
      # shellcheck disable=SC2086
      fail "$check_label: $left of $total left: $(names "$after" $kinds | some_names)"
    fi
  done

  local changed tables row_total
  rows "$before" >"$work/rows.before"
  rows "$after" >"$work/rows.after"
  tables=$(grep -c '' "$work/rows.before" || true)
  row_total=$(awk -F'|' '{ s += $NF } END { print s + 0 }' "$work/rows.before")
  changed=$(LC_ALL=C join -t'|' -a1 -a2 -e missing -o 0,1.2,2.2 "$work/rows.before" "$work/rows.after" |
            awk -F'|' '$2 != $3 { print $1 ": " $2 " -> " $3 }')
  if [ -z "$changed" ]; then
    pass "row counts unchanged: $tables tables (temporary tables excepted), $row_total rows"
  else
    fail "row counts of $(grep -c '' <<<"$changed") of $tables tables changed: $(some_names <<<"$changed")"
  fi

  # The script puts back what the run dropped.
  rc=0
  # shellcheck disable=SC2046  # the options are words
  isql-fb -q -bail $(connection "$name") -i "$script" "$copy" >"$out.replay" 2>&1 </dev/null || rc=$?
  if [ "$rc" -eq 0 ] && [ ! -s "$out.replay" ]; then
    pass "the script ($(grep -c '' "$script") lines) runs with isql-fb -bail"
  else
    fail "isql-fb -bail stopped the script (exit code $rc): $(head -n 6 "$out.replay" | paste -sd '/')"
  fi
  same_metadata "$name" "$template" "$copy" "metadata and rows restored by the script" -rows
  [ "$keep" = yes ] || rm -f "$copy"
}

# dry_script NAME TEMPLATE: a dry run with -recreate writes the script of
# the run without -ce.
dry_script() {
  local name=$1 template=$2
  local copy="$work/$name.dry.fdb" script="$work/$name.dry.recreate.sql" rc=0
  cp "$template" "$copy"
  local args=(-database "$copy" -dryrun -nodbtriggers -silent -recreate "$script"
              -v '*' -p '*' -t '*' -x '*' -f '*' -c '*' -i '*')
  [ "$packages" = yes ] && args+=(-k '*')
  echo "-- $name, dry run with -recreate"
  timeout --kill-after=10 "$timeout_seconds" "$mdprune" "${args[@]}" \
    >"$work/$name.dry.out" 2>&1 </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then pass "dry run exit code 0"
  else fail "dry run exit code $rc: $(tail -n 2 "$work/$name.dry.out" | paste -sd '/')"; fi
  if [ -f "$script" ] && [ -f "$work/$name.plain.recreate.sql" ] &&
     diff -q <(script_body "$script") <(script_body "$work/$name.plain.recreate.sql") >/dev/null; then
    pass "the dry run's script equals the run's"
  else
    fail "the dry run's script differs from the run's"
  fi
  [ "$keep" = yes ] || rm -f "$copy"
}

# dry_run NAME TEMPLATE: the full wipe with -dryrun on a fresh copy must end
# with exit code 0 and leave the metadata and every row as they were.
dry_run() {
  local name=$1 template=$2 rc=0
  local copy="$work/$name.dryrun.fdb" out="$work/$name.dryrun.out"
  local report="$work/$name.dryrun.json" graph="$work/$name.dryrun.dot"
  cp "$template" "$copy"
  local args=(-database "$copy" -dryrun -nodbtriggers -report "$report" -graph "$graph"
              -v '*' -p '*' -t '*' -x '*' -f '*' -c '*' -i '*')
  [ "$packages" = yes ] && args+=(-k '*')
  echo "-- $name, dry run: mdprune -database <copy> -dryrun ..."
  timeout --kill-after=10 "$timeout_seconds" "$mdprune" "${args[@]}" \
    >"$out" 2>&1 </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then pass "dry run: exit code 0"
  else fail "dry run: exit code $rc (expected 0): $(tail -n 3 "$out" | tr -d '\r' | paste -sd '/')"; fi
  report_checks "$out" "$report" "$graph" "$rc" --dry-run
  same_metadata "$name" "$template" "$copy" "dry run: metadata and rows unchanged" -rows
  [ "$keep" = yes ] || rm -f "$copy"
}

# refused NAME TEMPLATE: a run as a user who owns nothing and has no
# privileges (embedded, the user name is taken as given): the server
# refuses each drop, the run goes on (exit code 0), its report says refused
# with the server's message, and the copy keeps its metadata and rows.
refused() {
  local name=$1 template=$2 rc=0
  local copy="$work/$name.refused.fdb" out="$work/$name.refused.out"
  local report="$work/$name.refused.json" graph="$work/$name.refused.dot"
  cp "$template" "$copy"
  echo "-- $name, refused: mdprune -database <copy> -user MDPRUNE_NOBODY -x '*' -report ... -graph ..."
  timeout --kill-after=10 "$timeout_seconds" "$mdprune" -database "$copy" -user MDPRUNE_NOBODY \
    -report "$report" -graph "$graph" -x '*' >"$out" 2>&1 </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then pass "refused: exit code 0"
  else fail "refused: exit code $rc (expected 0): $(tail -n 3 "$out" | tr -d '\r' | paste -sd '/')"; fi
  report_checks "$out" "$report" "$graph" "$rc" --expect-refused
  same_metadata "$name" "$template" "$copy" "refused: metadata and rows unchanged" -rows
  [ "$keep" = yes ] || rm -f "$copy"
}

echo "mdprune: $mdprune"
echo "schemas: $schemas"
[ "$packages" = yes ] || echo "(--no-packages: -k '*' left out)"
for name in stock_orders.sql erp_accounting.sql; do
  echo
  echo "== $name"
  file="$schemas/$name"
  template="$work/$name.template.fdb"
  if [ ! -r "$file" ]; then
    fail "$name: no readable schema file at $file"
    continue
  fi
  start=$(now_ms)
  if ! load "$name" "$file" "$template"; then
    fail "$name: the schema could not be loaded"
    continue
  fi
  before="$work/$name.template.catalog"
  if ! catalog "$template" "$before"; then
    fail "$name: cannot read the catalog of the loaded schema"
    continue
  fi
  tables=$(count "$before" table)
  if [ "$tables" -eq 0 ]; then
    fail "$name: the loaded schema holds no table"
    continue
  fi
  echo "template loaded in $(seconds_since "$start") s: $tables tables" \
    "($(count "$before" temporary_table) temporary)," \
    "$(count "$before" view) views, $(count "$before" procedure package_procedure) procedures," \
    "$(count "$before" psql_function external_function package_function) functions," \
    "$(count "$before" package) packages," \
    "$(count "$before" table_trigger database_trigger) triggers," \
    "$(count "$before" exception) exceptions," \
    "$(count "$before" PRIMARY_KEY UNIQUE FOREIGN_KEY CHECK) constraints," \
    "$(count "$before" index constraint_index) indices," \
    "$(rows "$before" | awk -F'|' '{ s += $NF } END { print s + 0 }') rows"
  isql_round_trip "$name" "$template"
  dry_run "$name" "$template"
  # Without -ce (and in the dry run) the ERP's ON TRANSACTION COMMIT trigger, dropped with the
  # exception it raises, would still fire at the commit and fail it; with
  # -ce its drop is committed before the exception's.
  wipe "$name" "$template" "$before" plain "without -ce" -nodbtriggers
  wipe "$name" "$template" "$before" ce "with -ce, the database triggers firing" -ce
  dry_script "$name" "$template"
  refused "$name" "$template"
done

echo
echo "real schemas: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
