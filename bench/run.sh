#!/usr/bin/env bash
# Benchmark of the whole program: demo databases of several sizes printed
# with no output, with the trace and to PDF, against the floor (the same
# queries with no report) and against ReportLab drawing the same pages; and
# one size printed to PDF from a PostgreSQL server beside SQLite.
#
#   bench/run.sh BUILD_DIR        (make bench)
# BENCH_SIZES="1000 10000 50000", BENCH_PG_SIZE=10000 (0: no PostgreSQL
# line) and BENCH_DIR=BUILD_DIR/bench override.
set -euo pipefail
BUILD=${1:-build}
BIN=$BUILD/bin/nrw-report
FLOOR=$BUILD/bin/nrw-bench-floor
DRAW=$BUILD/bin/nrw-bench-draw
SIZES=${BENCH_SIZES:-"1000 10000 50000"}
WORK=${BENCH_DIR:-$BUILD/bench}
RESULTS=$(dirname "$0")/results.md
mkdir -p "$WORK"
export SOURCE_DATE_EPOCH=1700000000

# best CMD... -> "seconds peak_kib": the fastest of three runs (the machine
# may be shared), with the largest peak.
best() {
  local s k best_s="" best_k=0
  for _ in 1 2 3; do
    read -r s k < <(measure "$@")
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN{exit !(a<b)}'; then best_s=$s; fi
    [ "$k" -gt "$best_k" ] && best_k=$k
  done
  echo "$best_s $best_k"
}

# measure CMD... -> "seconds peak_kib" of the command, its stderr kept.
measure() {
  local log=$WORK/time.log
  /usr/bin/time -f "%e %M" -o "$log" "$@" >"$WORK/cmd.out" 2>"$WORK/cmd.err" || {
    echo "benchmark command failed: $*" >&2; cat "$WORK/cmd.err" >&2; exit 1; }
  tail -1 "$log"
}

rows_of() { sed -n 's/.* \([0-9]*\) rows, \([0-9]*\) pages printed.*/\1 \2/p' "$WORK/cmd.err"; }

declare -a TABLE
per_receipt_first=""
for n in $SIZES; do
  db=$WORK/demo-$n.db
  [ -f "$db" ] || "$BIN" demo-db "$db" --employees "$n" >/dev/null
  # The floor and the print with no output, in turns, five times each: both
  # see the same moments of a shared machine; the fastest of each is kept.
  # Both are timed as whole processes (start, work, exit).
  f_secs="" none_s="" none_kb=0
  for _ in 1 2 3 4 5; do
    read -r s k < <(measure "$FLOOR" "$db")  # the whole process, as the print's
    read -r f_rows f_receipts _ < "$WORK/cmd.out"
    if [ -z "$f_secs" ] || awk -v a="$s" -v b="$f_secs" 'BEGIN{exit !(a<b)}'; then f_secs=$s; fi
    read -r s k < <(measure "$BIN" print --db "$db")
    if [ -z "$none_s" ] || awk -v a="$s" -v b="$none_s" 'BEGIN{exit !(a<b)}'; then none_s=$s; fi
    [ "$k" -gt "$none_kb" ] && none_kb=$k
  done
  read -r rows pages < <(rows_of)
  read -r trace_s trace_kb < <(measure "$BIN" print --db "$db" --trace "$WORK/trace-$n.jsonl")
  read -r pdf_s pdf_kb < <(measure "$BIN" print --db "$db" --out "$WORK/recibos-$n.pdf")
  rm -f "$WORK/trace-$n.jsonl"
  per_receipt=$(awk -v s="$none_s" -v r="$f_receipts" 'BEGIN{printf "%.1f", s*1e6/r}')
  [ -n "$per_receipt_first" ] || per_receipt_first=$per_receipt
  TABLE+=("$(awk -v n="$n" -v rec="$f_receipts" -v rows="$rows" -v pages="$pages" \
    -v fs="$f_secs" -v ns="$none_s" -v nk="$none_kb" -v ts="$trace_s" -v tk="$trace_kb" \
    -v ps="$pdf_s" -v pk="$pdf_kb" -v pr="$per_receipt" -v pr0="$per_receipt_first" 'BEGIN{
      printf "| %d | %d | %d | %d | %.2f | %.2f (%.2f×) | %.0f | %.0f | %.2f | %.2f | %.0f | %.0f | %s (%.2f×) | %.0f / %.0f / %.0f |",
        n, rec, rows, pages, fs, ns, ns/fs, rec/ns, rows/ns, ts, ps, pages/ps, (pk-nk)/1024, pr, pr/pr0, nk/1024, tk/1024, pk/1024 }')")
  if [ "$n" = "$(echo $SIZES | awk '{print $1}')" ]; then
    "$BIN" print --db "$db" --pages "$WORK/pages-$n.jsonl" >/dev/null 2>&1
    read -r peer_pages peer_s < <(/usr/bin/python3 "$(dirname "$0")/reportlab_peer.py" \
      "$WORK/pages-$n.jsonl" "$WORK/reportlab-$n.pdf")
    # Our renderer on the same pages, read first and timed like the peer:
    # with its compression workers, and on one thread.
    draw_best() {
      local best_s="" s p
      for _ in 1 2 3; do
        read -r p s < <("$DRAW" "$WORK/pages-$n.jsonl" "$WORK/draw-$n.pdf" "$@")
        if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN{exit !(a<b)}'; then best_s=$s; fi
      done
      echo "$best_s"
    }
    draw_s=$(draw_best)
    draw1_s=$(draw_best 0)
    read -r ours_s ours_kb < <(best "$BIN" print --db "$db" --out "$WORK/recibos-$n.pdf")
    rate() { awk -v p="$1" -v s="$2" 'BEGIN{printf "%.0f", p/s}'; }
    ratio() { awk -v p="$1" -v s="$2" -v pp="$peer_pages" -v ps="$peer_s" 'BEGIN{printf "%.1f", (p/s)/(pp/ps)}'; }
    PEER="ReportLab drew the $peer_pages pages of the $n-employee print in ${peer_s} s ($(rate "$peer_pages" "$peer_s") pages/s), reading them first.
Our renderer drew the same pages, read first the same way, in ${draw_s} s ($(rate "$peer_pages" "$draw_s") pages/s): **$(ratio "$peer_pages" "$draw_s")× ReportLab**; on one thread (no compression workers) in ${draw1_s} s: $(ratio "$peer_pages" "$draw1_s")×.
The whole print to PDF, query, report and layout included, took ${ours_s} s (best of three; $(rate "$pages" "$ours_s") pages/s): $(ratio "$pages" "$ours_s")× ReportLab's drawing alone."
    rm -f "$WORK/draw-$n.pdf"
    rm -f "$WORK/pages-$n.jsonl" "$WORK/reportlab-$n.pdf"
  fi
  rm -f "$WORK/recibos-$n.pdf"
done

# The PostgreSQL line: a server of the benchmark's own (the test suites'
# server, bench/pg_server.cpp) on 127.0.0.1, stopped when the line is
# measured, also when it fails.
PG_SIZE=${BENCH_PG_SIZE:-10000}
PG_LINE=""
PG_FAILED=""
if [ "$PG_SIZE" != 0 ]; then
  # A failure here still lets the table above be written; the run fails after.
  if ! "$BUILD/bin/nrw-bench-pg-server" "$(printf '%q ' "$(dirname "$0")/pg_print.sh" "$BIN" \
      "$PG_SIZE" "$WORK/demo-$PG_SIZE.db" "$WORK")" >"$WORK/pg.out"; then
    PG_FAILED=1
  fi
fi
if [ -n "$PG_FAILED" ]; then
  PG_LINE="From PostgreSQL: not measured: the server or its print failed."
elif [ "$PG_SIZE" != 0 ]; then
  read -r pg_w pg_c sq_w sq_c <"$WORK/pg.out"
  PG_LINE=$(awk -v n="$PG_SIZE" -v pw="$pg_w" -v pc="$pg_c" -v sw="$sq_w" -v sc="$sq_c" 'BEGIN{
    printf "From PostgreSQL: the %d-employee print to PDF took %.2f s (%.2f s CPU) reading a PostgreSQL 15 server on 127.0.0.1 (TCP), %.2f s (%.2f s CPU) reading the SQLite file: **%.2f× the SQLite print** (the same PDF bytes; the fastest of three runs each, taken in turns; CPU is user and system time of the program, the server not counted).", n, pw, pc, sw, sc, pw/sw }')
fi

# The parameter screen: the preview of one receipt against print drawing it.
PREVIEW_LINE=""
if PREVIEW_OUT=$("$(dirname "$0")/../tests/serve/bench_preview.sh" "$BUILD" 10000 2>"$WORK/preview.err"); then
  PREVIEW_LINE="Parameter screen (\`tests/serve/bench_preview.sh $BUILD 10000\`), one receipt (2 pages) of the 10000-employee database at 150 dpi, whole programs, one print at a time: $(echo "$PREVIEW_OUT" | paste -sd ';' | sed 's/;/; /g')."
else
  PREVIEW_LINE="Parameter screen: not measured: $(tail -1 "$WORK/preview.err")"
fi

{
  echo "# Benchmark results"
  echo
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/{printf "%.0f GiB", $2/1048576}' /proc/meminfo); $(date -u +%Y-%m-%d)."
  echo
  echo "Times in seconds of the whole program (nrw-report print), memory the peak resident set;"
  echo "floor and no-output times are the best of five runs taken in turns, the others single runs."
  echo "Floor: the main query and the per-receipt lookups run directly, every row visited once, no report."
  echo "PDF adds: the peak memory of the print to PDF less that of the print with no output."
  echo
  echo "| employees | receipts | rows | pages | floor s | no output s (× floor) | receipts/s | rows/s | trace s | PDF s | PDF pages/s | PDF adds MiB | µs per receipt (× first size) | peak MiB none / trace / PDF |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for row in "${TABLE[@]}"; do echo "$row"; done
  echo
  echo "${PEER:-}"
  if [ -n "$PG_LINE" ]; then
    echo
    echo "$PG_LINE"
  fi
  echo
  echo "$PREVIEW_LINE"
} | tee "$RESULTS"
[ -z "$PG_FAILED" ]
