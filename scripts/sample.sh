#!/usr/bin/env bash
# Sets up a fresh machine, builds the tools, creates the embedded sample
# database (dialect 1) and runs both tools on it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh" "$build"

db="$build/sample/sample.fdb"
mkdir -p "$build/sample"
rm -f "$db"
{ echo "create database '$db';"; cat "$top/sample/sample.sql"; } |
  isql-fb -q -bail -sqldialect 1

# Runs one tool and shows its output (without the CR of its line ends) and
# its exit code.
show() {
  echo "\$ ${1##*/} ${*:2}"
  local rc=0
  "$@" > "$build/sample/output.txt" || rc=$?
  tr -d '\r' < "$build/sample/output.txt"
  echo "(exit code $rc)"
  echo
}

# Embedded: a local path needs no server and no password.
show "$build/selstat/selstat" -u "$db"
# The run's report and drop tree graph too (mdprune never writes over a
# file: the last run's go first), and the graph drawn when Graphviz is there.
rm -f "$build/sample/report.json" "$build/sample/tree.dot" "$build/sample/tree.svg"
show "$build/mdprune/mdprune" -database "$db" -report "$build/sample/report.json" \
  -graph "$build/sample/tree.dot" -v open_orders -x unknown_customer -c pk_customers \
  -i idx_orders_status
echo "report: $build/sample/report.json"
if command -v dot > /dev/null; then
  dot -Tsvg "$build/sample/tree.dot" -o "$build/sample/tree.svg"
  echo "graph: $build/sample/tree.dot, drawn as $build/sample/tree.svg"
else
  echo "graph: $build/sample/tree.dot (dot -Tsvg draws it)"
fi
