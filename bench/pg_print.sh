#!/usr/bin/env bash
# The print to PDF from PostgreSQL beside the same print from SQLite. Runs
# inside nrw-bench-pg-server, which starts the server, names its database
# in NRW_PG_DB and stops it when this script ends, however it ends:
#
#   nrw-bench-pg-server bench/pg_print.sh BIN EMPLOYEES SQLITE_DB WORK
#
# Makes the demo of EMPLOYEES in the server (and SQLITE_DB, when missing),
# prints it to PDF from each side in turns, three times, and writes
# "pg_wall pg_cpu sqlite_wall sqlite_cpu": the fastest run of each side, its
# CPU the user and system seconds of that run. Both PDFs must be the same
# bytes (SOURCE_DATE_EPOCH set by the caller).
set -euo pipefail
BIN=$1
N=$2
SQLITE=$3
WORK=$4

"$BIN" demo-db "$NRW_PG_DB" --employees "$N" >/dev/null
[ -f "$SQLITE" ] || "$BIN" demo-db "$SQLITE" --employees "$N" >/dev/null

# run SIDE TARGET -> "wall cpu" of one print to PDF.
run() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/pg-time.log" \
    "$BIN" print --db "$2" --out "$WORK/side-$1.pdf" >/dev/null 2>"$WORK/side-$1.err" || {
    echo "the print from $1 failed:" >&2
    cat "$WORK/side-$1.err" >&2
    exit 1
  }
  awk '{printf "%.2f %.2f\n", $1, $2 + $3}' "$WORK/pg-time.log"
}

pg_w="" pg_c="" sq_w="" sq_c=""
faster() { [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN{exit !(a<b)}'; }
for _ in 1 2 3; do
  read -r w c < <(run postgresql "$NRW_PG_DB")
  if faster "$w" "$pg_w"; then pg_w=$w pg_c=$c; fi
  read -r w c < <(run sqlite "$SQLITE")
  if faster "$w" "$sq_w"; then sq_w=$w sq_c=$c; fi
done
cmp -s "$WORK/side-postgresql.pdf" "$WORK/side-sqlite.pdf" || {
  echo "the PDFs printed from PostgreSQL and from SQLite differ" >&2
  exit 1
}
rm -f "$WORK/side-postgresql.pdf" "$WORK/side-sqlite.pdf" "$WORK/side-"*.err "$WORK/pg-time.log"
echo "$pg_w $pg_c $sq_w $sq_c"
