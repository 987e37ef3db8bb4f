#!/usr/bin/env bash
# Creates the three Veldorin databases from tests/fixtures/schema.sql with the embedded engine:
#   OUTDIR/dados.fdb     main database
#   OUTDIR/interfac.fdb  interface (work-area) database
#   OUTDIR/bkpped.fdb    order-backup database
# Usage: make-databases.sh OUTDIR [--seed tests|demo|none] [--only FILE]...
#   (default seed: tests; --only makes just the named files, e.g. --only dados.fdb)
# The caller exports FIREBIRD (a root made by scripts/firebird-root.sh) and FIREBIRD_LOCK.
# Existing files are replaced. The SQL files are UTF-8 and run over a UTF8 connection, so
# Firebird transliterates the texts into the databases' WIN1252; credential bytes that are not
# WIN1252 characters are written as hexadecimal literals and stored as they are.
set -euo pipefail

usage() { echo "usage: $0 OUTDIR [--seed tests|demo|none] [--only FILE]..." >&2; exit 2; }

[ $# -ge 1 ] || usage
outdir=$1; shift
seed=tests
only=()
while [ $# -gt 0 ]; do
  case $1 in
    --only) [ $# -ge 2 ] || usage; only+=("$2"); shift 2 ;;
    --seed) [ $# -ge 2 ] || usage; seed=$2; shift 2 ;;
    --seed=*) seed=${1#--seed=}; shift ;;
    *) usage ;;
  esac
done
case $seed in tests|demo|none) ;; *) usage ;; esac

: "${FIREBIRD:?FIREBIRD must name a Firebird root (scripts/firebird-root.sh)}"
export FIREBIRD
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$FIREBIRD/lock}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fx=$here/tests/fixtures
schema=$fx/schema.sql
isql=${ISQL:-isql-fb}

mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lines of one section of the schema: from its marker line to the next marker.
section() {
  awk -v want="$1" '
    /^-- \[[A-Z]+\]/ { name = $0; sub(/^-- \[/, "", name); sub(/\].*$/, "", name); on = (name == want); next }
    on' "$schema"
}

# build FILE ITEMNUM PEDLAB "SECTIONS" SEEDFILES...
build() {
  local file=$1 itemnum=$2 pedlab=$3 sections=$4; shift 4
  local path=$outdir/$file sql=$work/$file.sql s f
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $file "* ]]; then return 0; fi
  {
    echo "SET SQL DIALECT 3;"
    echo "CREATE DATABASE '${path//\'/\'\'}' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;"
    for s in $sections; do
      section "$s" | sed "s/@ITEMNUM@/$itemnum/g; s/@PEDLAB@/$pedlab/g"
    done
    for f in "$@"; do
      cat "$fx/$f"
      echo
    done
    echo "COMMIT;"
  } > "$sql"
  rm -f "$path"
  if ! "$isql" -q -bail -ch UTF8 -i "$sql" > "$work/$file.log" 2>&1; then
    cat "$work/$file.log" >&2
    echo "make-databases: creating $path failed" >&2
    rm -f "$path"
    exit 1
  fi
}

main_seed=(); intf_seed=(); bkp_seed=()
case $seed in
  tests) main_seed=(seed-main.sql); intf_seed=(seed-interfac.sql) ;;
  demo)  main_seed=(seed-main.sql demo-main.sql); intf_seed=(seed-interfac.sql demo-interfac.sql) ;;
esac

build dados.fdb    "NUMERIC(15,2)" 20 "ORDERS STOCK MAIN DAV" ${main_seed[@]+"${main_seed[@]}"}
build interfac.fdb "NUMERIC(15,8)" 10 "ORDERS STOCK INTERFACE" ${intf_seed[@]+"${intf_seed[@]}"}
build bkpped.fdb   "NUMERIC(15,2)" 20 "ORDERS" ${bkp_seed[@]+"${bkp_seed[@]}"}
