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
show "$build/mdprune/mdprune" -database "$db" -v open_orders -x unknown_customer \
  -c pk_customers -i idx_orders_status
