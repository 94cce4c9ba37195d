#!/usr/bin/env bash
# PNG previews against pdftoppm: the demo databases printed with
# `--png DIR --dpi 96`, and pdftoppm -r 96 -png on the PDF of the same run.
# Both are timed as whole processes (ours: the whole print, from the
# database; pdftoppm: its start and the reading of the PDF), in turns, so
# both see the same moments of a shared machine; the fastest wall time of
# each is kept with its CPU seconds, and the largest peak RSS. The threads
# column is the most each process had running at once (sampled).
#
#   bench/png.sh BUILD_DIR
# PNG_SIZES="1000 10000" (employees), PNG_RUNS=3 (turns) and
# BENCH_DIR=BUILD_DIR/bench override. Prints a Markdown table.
set -euo pipefail
BUILD=${1:-build}
BIN=$BUILD/bin/nrw-report
SIZES=${PNG_SIZES:-"1000 10000"}
RUNS=${PNG_RUNS:-3}
WORK=${BENCH_DIR:-$BUILD/bench}
mkdir -p "$WORK"
export SOURCE_DATE_EPOCH=1700000000
command -v pdftoppm >/dev/null || { echo "png.sh: pdftoppm is not installed (poppler-utils)" >&2; exit 1; }

# measure CMD... -> "wall user sys peak_kib threads" of the command.
measure() {
  local log=$WORK/png-time.log threads=0 t c
  /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >"$WORK/png-cmd.out" 2>"$WORK/png-cmd.err" &
  local timer=$!
  while kill -0 "$timer" 2>/dev/null; do
    for c in $(cat "/proc/$timer/task/$timer/children" 2>/dev/null); do
      t=$(awk '/^Threads:/{print $2}' "/proc/$c/status" 2>/dev/null || true)
      [ "${t:-0}" -gt "$threads" ] && threads=$t
    done
    sleep 0.05
  done
  wait "$timer" || { echo "benchmark command failed: $*" >&2; cat "$WORK/png-cmd.err" >&2; exit 1; }
  echo "$(tail -1 "$log") $threads"
}

# keep NAME WALL USER SYS KIB THREADS: the fastest run's figures, the largest peak.
declare -A WALL CPU KIB THR
keep() {
  local n=$1
  if [ -z "${WALL[$n]:-}" ] || awk -v a="$2" -v b="${WALL[$n]}" 'BEGIN{exit !(a<b)}'; then
    WALL[$n]=$2
    CPU[$n]=$(awk -v u="$3" -v s="$4" 'BEGIN{printf "%.2f", u + s}')
  fi
  [ "$5" -gt "${KIB[$n]:-0}" ] && KIB[$n]=$5
  [ "$6" -gt "${THR[$n]:-0}" ] && THR[$n]=$6
  return 0
}

echo "| employees | pages | ours wall s | ours CPU s | ours peak MiB | ours threads | pdftoppm wall s | pdftoppm CPU s | pdftoppm peak MiB | pdftoppm threads | pdftoppm / ours (wall) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for n in $SIZES; do
  db=$WORK/demo-$n.db
  [ -f "$db" ] || "$BIN" demo-db "$db" --employees "$n" >/dev/null
  pdf=$WORK/png-$n.pdf
  "$BIN" print --db "$db" --out "$pdf" >/dev/null 2>&1
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/{print $2}')
  WALL=() CPU=() KIB=() THR=()
  for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/png-ours" "$WORK/png-peer" && mkdir -p "$WORK/png-peer"
    read -r w u s k t < <(measure "$BIN" print --db "$db" --png "$WORK/png-ours" --dpi 96)
    keep ours "$w" "$u" "$s" "$k" "$t"
    [ "$(ls "$WORK/png-ours" | grep -c '^page-.*\.png$')" -eq "$pages" ] ||
      { echo "png.sh: --png wrote another number of pages than the PDF has ($pages)" >&2; exit 1; }
    read -r w u s k t < <(measure pdftoppm -r 96 -png "$pdf" "$WORK/png-peer/p")
    keep peer "$w" "$u" "$s" "$k" "$t"
  done
  rm -rf "$WORK/png-ours" "$WORK/png-peer"
  ratio=$(awk -v a="${WALL[peer]}" -v b="${WALL[ours]}" 'BEGIN{printf "%.1f", a / b}')
  mib() { awk -v k="$1" 'BEGIN{printf "%.0f", k / 1024}'; }
  echo "| $n | $pages | ${WALL[ours]} | ${CPU[ours]} | $(mib "${KIB[ours]}") | ${THR[ours]} | ${WALL[peer]} | ${CPU[peer]} | $(mib "${KIB[peer]}") | ${THR[peer]} | ${ratio}x |"
done
