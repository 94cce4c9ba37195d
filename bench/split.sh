#!/usr/bin/env bash
# The split files against one PDF: demo databases printed with --out FILE
# and with --split DIR (one PDF per receipt), in turns, several times each;
# the wall time (best and median), the CPU seconds (user + system, median)
# and the peak RSS of each, and the split's wall time over the single PDF's.
#
#   bench/split.sh BUILD_DIR [EMPLOYEES...]
# The sizes (employees) given, else BENCH_SIZES, else "1000 10000"; BENCH_RUNS=3 and
# BENCH_DIR=BUILD_DIR/bench-split override. Each print writes a new file or
# folder, the disk synced before it starts; they are removed at the end
# only (thousands of files just deleted slow down the creation of the next
# ones: that would be the file system's cost, not the program's).
set -euo pipefail
BUILD=${1:?usage: bench/split.sh BUILD_DIR [EMPLOYEES...]}
shift
BIN=$BUILD/bin/nrw-report
SIZES=${*:-${BENCH_SIZES:-"1000 10000"}}
RUNS=${BENCH_RUNS:-3}
WORK=${BENCH_DIR:-$BUILD/bench-split}
[ -x "$BIN" ] || { echo "bench/split.sh: no $BIN (build it first)" >&2; exit 2; }
rm -rf "$WORK/run"
mkdir -p "$WORK/run"
export SOURCE_DATE_EPOCH=1700000000

# measure CMD... -> "wall cpu peak_kib" of the command.
measure() {
  local log=$WORK/time.log
  /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >/dev/null 2>"$WORK/cmd.err" || {
    echo "benchmark command failed: $*" >&2; cat "$WORK/cmd.err" >&2; exit 1; }
  tail -1 "$log" | awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}'
}

# stats VALUES... -> "best median" (the median of an even count: the lower).
stats() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{printf "%s %s\n", v[1], v[int((NR+1)/2)]}'
}

printf '| employees | files | --out wall best / median (s) | CPU (s) | RSS (MiB) | --split wall best / median (s) | CPU (s) | RSS (MiB) | split / out (best, median) |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for n in $SIZES; do
  db=$WORK/demo-$n.db
  [ -f "$db" ] || "$BIN" demo-db "$db" --employees "$n" >/dev/null
  out_w=() out_c=() out_k=0 split_w=() split_c=() split_k=0
  for run in $(seq "$RUNS"); do
    sync
    read -r w c k < <(measure "$BIN" print --db "$db" --out "$WORK/run/recibos-$n-$run.pdf")
    out_w+=("$w"); out_c+=("$c"); [ "$k" -gt "$out_k" ] && out_k=$k
    sync
    read -r w c k < <(measure "$BIN" print --db "$db" --split "$WORK/run/split-$n-$run")
    split_w+=("$w"); split_c+=("$c"); [ "$k" -gt "$split_k" ] && split_k=$k
  done
  files=$(find "$WORK/run/split-$n-1" -maxdepth 1 -name '*.pdf' | wc -l)
  read -r ob om < <(stats "${out_w[@]}")
  read -r _ oc < <(stats "${out_c[@]}")
  read -r sb sm < <(stats "${split_w[@]}")
  read -r _ sc < <(stats "${split_c[@]}")
  awk -v n="$n" -v f="$files" -v ob="$ob" -v om="$om" -v oc="$oc" -v ok="$out_k" \
      -v sb="$sb" -v sm="$sm" -v sc="$sc" -v sk="$split_k" 'BEGIN{
    printf "| %d | %d | %.2f / %.2f | %.2f | %.0f | %.2f / %.2f | %.2f | %.0f | %.2f×, %.2f× |\n",
      n, f, ob, om, oc, ok/1024, sb, sm, sc, sk/1024, sb/ob, sm/om }'
done
rm -rf "$WORK/run"
