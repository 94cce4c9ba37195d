#!/usr/bin/env bash
# Benchmark of the whole program: demo databases of several sizes printed
# with no output, with the trace and to PDF (with its workers and on one
# thread), against the floor (the print's statements run straight on SQLite,
# bench/floor.cpp) and against ReportLab drawing the same pages; one size
# printed to PDF from a PostgreSQL server beside SQLite; the parameter
# screen's preview. Writes bench/results.md.
#
#   bench/run.sh BUILD_DIR        (make bench)
# BENCH_SIZES="1000 10000 50000", BENCH_PEER_SIZE=10000 (the size of the
# goal against ReportLab), BENCH_PG_SIZE=10000 (0: no PostgreSQL
# line) and BENCH_DIR=BUILD_DIR/bench override.
#
# Every figure is a whole process timed by /usr/bin/time: start, reading its
# input, work and exit; wall seconds, CPU seconds (user + system, all its
# threads) and the peak resident set. Threads: the most the process ran at
# once, counted from /proc while it ran (one untimed run of each kind).
#
# More rows: every executable bench/*.sh other than run.sh, identity.sh and
# pg_print.sh is run as `SCRIPT BUILD_DIR WORK_DIR` (after the rows of this
# script) and the lines it prints on standard output that start with "|"
# are appended to the table, as they are: rows of its eight columns
# (| what | employees | wall s | CPU s | peak MiB | threads | compared | goal |).
# A script that fails adds a row saying so, and the run fails at its end.
set -euo pipefail
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=$BUILD/bin/nrw-report
FLOOR=$BUILD/bin/nrw-bench-floor
DRAW=$BUILD/bin/nrw-bench-draw
QUERIES=$HERE/../db
SIZES=${BENCH_SIZES:-"1000 10000 50000"}
WORK=${BENCH_DIR:-$BUILD/bench}
RESULTS=$HERE/results.md
mkdir -p "$WORK"
# The demo databases of an earlier run are kept (the largest takes minutes
# to make) only while the generator's sources are the same: a database of an
# older generator holds other receipts than the one made now for PostgreSQL.
DEMO_STAMP=$(cd "$HERE/.." && cat app/receipt/demo_data.cpp app/receipt/demo_data.h \
  db/schema.sql db/schema_pg.sql platform/payroll/*.h platform/payroll/*.cpp | sha256sum)
if [ "$(cat "$WORK/demo.stamp" 2>/dev/null)" != "$DEMO_STAMP" ]; then
  rm -f "$WORK"/demo-*.db "$WORK"/*/demo-*.db  # and those of the scripts run after
  echo "$DEMO_STAMP" >"$WORK/demo.stamp"
fi
export SOURCE_DATE_EPOCH=1700000000
FAILED=""

# measure CMD... -> "wall cpu peak_kib" of one run of the command; its
# standard output goes to $WORK/cmd.out, its errors to $WORK/cmd.err.
measure() {
  local log=$WORK/time.log
  /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >"$WORK/cmd.out" 2>"$WORK/cmd.err" || {
    echo "benchmark command failed: $*" >&2; cat "$WORK/cmd.err" >&2; exit 1; }
  tail -1 "$log" | awk '{printf "%.2f %.2f %d\n", $1, $2 + $3, $4}'
}

# threads CMD... -> the most threads the command ran at once (untimed run).
threads() {
  "$@" >/dev/null 2>&1 &
  local pid=$! most=0 n
  while kill -0 "$pid" 2>/dev/null; do
    n=$(awk '/^Threads:/{print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$n" ] && [ "$n" -gt "$most" ] && most=$n
    sleep 0.005
  done
  wait "$pid" || { echo "benchmark command failed: $*" >&2; exit 1; }
  echo "$most"
}

# Runs of one kind, kept per label: "wall cpu peak" lines in $WORK/runs-LABEL.
note() { echo "$2" >>"$WORK/runs-$1"; }
# summary LABEL -> "best_wall median_wall cpu_of_best peak_max runs"
summary() {
  sort -n "$WORK/runs-$1" | awk '{w[NR]=$1; c[NR]=$2; if ($3>k) k=$3}
    END{m=(NR%2) ? w[(NR+1)/2] : (w[NR/2]+w[NR/2+1])/2;
        printf "%.2f %.2f %.2f %d %d\n", w[1], m, c[1], k, NR}'
}

# verdict RATIO GOAL -> "met" or the gap ("1.35× over")
verdict() {
  awk -v r="$1" -v g="$2" 'BEGIN{ if (r <= g) print "met"; else printf "not met: %.2f× over\n", r/g }'
}

declare -a TABLE
row() { TABLE+=("$1"); }
# cells LABEL EMPLOYEES WHAT THREADS COMPARED GOAL -> a table row of a kind's summary
cells() {
  local b m c k n
  read -r b m c k n < <(summary "$1")
  printf '| %s | %s | %s (median %s, %d runs) | %s | %.0f | %s | %s | %s |' \
    "$3" "$2" "$b" "$m" "$n" "$c" "$(awk -v k="$k" 'BEGIN{print k/1024}')" "$4" "$5" "$6"
}
best_of() { summary "$1" | awk '{print $1}'; }

WORKERS_DEFAULT=$(nproc)
PEER_N=${BENCH_PEER_SIZE:-10000}

first=""
for n in $SIZES; do
  db=$WORK/demo-$n.db
  [ -f "$db" ] || "$BIN" demo-db "$db" --employees "$n" >/dev/null
  rm -f "$WORK"/runs-*
  if [ -z "$first" ]; then
    # Threads of each kind, once (they do not depend on the size).
    T_FLOOR=$(threads "$FLOOR" "$db" "$QUERIES")
    T_NONE=$(threads "$BIN" print --db "$db" --threads 1)
    T_TRACE=$(threads "$BIN" print --db "$db" --trace "$WORK/trace-t.jsonl")
    T_PDF=$(threads "$BIN" print --db "$db" --out "$WORK/pdf-t.pdf")
    T_PDFR=$(threads "$BIN" print --db "$db" --threads 1 --out "$WORK/pdf-t.pdf")
    T_PDF1=$(NRW_BENCH_WORKERS=0 threads "$BIN" print --db "$db" --threads 1 --out "$WORK/pdf-t.pdf")
    rm -f "$WORK/trace-t.jsonl" "$WORK/pdf-t.pdf"
  fi
  # The floor, the print with no output and the print with the trace, in
  # turns (they see the same moments of a shared machine); then the print
  # to PDF with its workers and on one thread, in turns.
  rounds=5; pdf_rounds=3
  if [ "$n" -gt 10000 ]; then rounds=3; pdf_rounds=1; fi
  for _ in $(seq "$rounds"); do
    note floor "$(measure "$FLOOR" "$db" "$QUERIES")"
    read -r f_rows f_receipts _ <"$WORK/cmd.out"
    note none "$(measure "$BIN" print --db "$db" --threads 1)"
    # Each trace run writes a new file: replacing the trace of the run
    # before would time the deletion of that file too (half a second for
    # the 1.4 GB of 10000 employees).
    rm -f "$WORK/trace-$n.jsonl"
    note trace "$(measure "$BIN" print --db "$db" --trace "$WORK/trace-$n.jsonl")"
  done
  rows=$(sed -n 's/.* \([0-9]*\) rows, \([0-9]*\) pages printed.*/\1/p' "$WORK/cmd.err")
  pages=$(sed -n 's/.* \([0-9]*\) rows, \([0-9]*\) pages printed.*/\2/p' "$WORK/cmd.err")
  trace_mib=$(awk -v b="$(stat -c %s "$WORK/trace-$n.jsonl")" 'BEGIN{printf "%.0f", b/1048576}')
  rm -f "$WORK/trace-$n.jsonl"
  if [ "$f_rows" != "$rows" ]; then
    echo "the floor read $f_rows rows of the main query, the print $rows" >&2; exit 1
  fi
  for _ in $(seq "$pdf_rounds"); do
    note pdf "$(measure "$BIN" print --db "$db" --out "$WORK/recibos-$n.pdf")"
    note pdfr "$(measure "$BIN" print --db "$db" --threads 1 --out "$WORK/recibosr-$n.pdf")"
    note pdf1 "$(NRW_BENCH_WORKERS=0 measure "$BIN" print --db "$db" --threads 1 --out "$WORK/recibos1-$n.pdf")"
  done
  for other in recibosr recibos1; do
    cmp -s "$WORK/recibos-$n.pdf" "$WORK/$other-$n.pdf" || {
      echo "the PDF of one report or one thread differs from the default print's ($n employees)" >&2; exit 1; }
  done
  rm -f "$WORK/recibos-$n.pdf" "$WORK/recibosr-$n.pdf" "$WORK/recibos1-$n.pdf"

  floor_s=$(best_of floor); none_s=$(best_of none); trace_s=$(best_of trace)
  pdf_s=$(best_of pdf); pdfr_s=$(best_of pdfr); pdf1_s=$(best_of pdf1)
  r_floor=$(awk -v a="$none_s" -v b="$floor_s" 'BEGIN{printf "%.2f", a/b}')
  r_trace=$(awk -v a="$trace_s" -v b="$none_s" 'BEGIN{printf "%.2f", a/b}')
  r_pdf=$(awk -v a="$pdf1_s" -v b="$pdf_s" 'BEGIN{printf "%.2f", a/b}')
  label="$n ($f_receipts receipts, $rows rows, $pages pages)"
  row "$(cells floor "$label" "floor: the print's statements on SQLite, every cell read" "$T_FLOOR" "—" "—")"
  row "$(cells none "$n" "print, no output" "$T_NONE" \
    "**${r_floor}× the floor** (best walls; $T_NONE thread against $T_FLOOR)" \
    "1.5× the floor: $(verdict "$r_floor" 1.5)")"
  row "$(cells trace "$n" "print --trace ($trace_mib MiB)" "$T_TRACE" \
    "**${r_trace}× no output** (best walls; $T_TRACE threads against $T_NONE)" \
    "1.2× no output: $(verdict "$r_trace" 1.2)")"
  row "$(cells pdf "$n" "print --out PDF, default reports and workers" "$T_PDF" \
    "$(awk -v p="$pages" -v s="$pdf_s" 'BEGIN{printf "%.0f pages/s", p/s}')" "—")"
  row "$(cells pdfr "$n" "print --out PDF --threads 1 (one report, default workers)" "$T_PDFR" \
    "$(awk -v p="$pages" -v s="$pdfr_s" 'BEGIN{printf "%.0f pages/s", p/s}')" "—")"
  row "$(cells pdf1 "$n" "print --out PDF --threads 1, one thread (NRW_BENCH_WORKERS=0)" "$T_PDF1" \
    "$(awk -v p="$pages" -v s="$pdf1_s" 'BEGIN{printf "%.0f pages/s", p/s}'); ${r_pdf}× the workers' wall (same bytes)" "—")"

  # ReportLab against our renderer on the same pages: each a whole process
  # that starts, reads the pages dump and draws it. At the first size, and
  # at the size the goal of the whole print names (BENCH_PEER_SIZE, 10000;
  # two runs of each there: ReportLab takes minutes).
  peer_rounds=""
  if [ -z "$first" ]; then peer_rounds=3; elif [ "$n" = "$PEER_N" ]; then peer_rounds=2; fi
  first=${first:-$n}
  if [ -n "$peer_rounds" ]; then
    "$BIN" print --db "$db" --pages "$WORK/pages-$n.jsonl" >/dev/null 2>&1
    peer_pages=$(wc -l <"$WORK/pages-$n.jsonl")
    T_RL=$(threads /usr/bin/python3 "$HERE/reportlab_peer.py" "$WORK/pages-$n.jsonl" "$WORK/reportlab-$n.pdf")
    T_DRAW=$(threads "$DRAW" "$WORK/pages-$n.jsonl" "$WORK/draw-$n.pdf")
    T_DRAW1=$(threads "$DRAW" "$WORK/pages-$n.jsonl" "$WORK/draw-$n.pdf" 0)
    for _ in $(seq "$peer_rounds"); do
      note rl "$(measure /usr/bin/python3 "$HERE/reportlab_peer.py" "$WORK/pages-$n.jsonl" "$WORK/reportlab-$n.pdf")"
      note draw "$(measure "$DRAW" "$WORK/pages-$n.jsonl" "$WORK/draw-$n.pdf")"
      note draw1 "$(measure "$DRAW" "$WORK/pages-$n.jsonl" "$WORK/draw-$n.pdf" 0)"
    done
    rl_s=$(best_of rl); draw_s=$(best_of draw); draw1_s=$(best_of draw1)
    vs() { awk -v a="$rl_s" -v b="$1" 'BEGIN{printf "%.1f", a/b}'; }
    what="$n: the $peer_pages pages of its --pages dump"
    row "$(cells rl "$what" "ReportLab draws the pages (python3, reads the dump first)" "$T_RL" "—" "—")"
    row "$(cells draw "$what" "our renderer draws the pages (nrw-bench-draw, reads the dump first), default workers" "$T_DRAW" \
      "**$(vs "$draw_s")× ReportLab's speed** ($T_DRAW threads against $T_RL)" "—")"
    row "$(cells draw1 "$what" "our renderer, one thread" "$T_DRAW1" \
      "$(vs "$draw1_s")× ReportLab's speed ($T_DRAW1 thread against $T_RL)" "—")"
    peer_goal="—"
    if [ "$n" = "$PEER_N" ]; then
      peer_goal="15× ReportLab's speed: $(awk -v r="$(vs "$pdf_s")" 'BEGIN{ if (r >= 15) print "met"; else printf "not met: %.2f× short\n", 15/r }')"
    fi
    row "| the whole print to PDF against ReportLab's drawing alone | $n | (the print to PDF rows above) | | | $T_PDF / $T_PDF1 | $(vs "$pdf_s")× ReportLab's speed with the workers, $(vs "$pdf1_s")× on one thread (query, report and layout included; ReportLab $T_RL thread) | $peer_goal |"
    rm -f "$WORK/pages-$n.jsonl" "$WORK/reportlab-$n.pdf" "$WORK/draw-$n.pdf"
  fi
done

# The print to PDF by 1, 2, 4, 8 and all processors' reports (--threads),
# the middle size; the bytes are the same whatever the number.
SCALE_N=${BENCH_SCALE_SIZE:-10000}
if [ -f "$WORK/demo-$SCALE_N.db" ]; then
  for t in 1 2 4 8 "$(nproc)"; do
    rm -f "$WORK"/runs-*
    for _ in 1 2; do
      note scale "$(measure "$BIN" print --db "$WORK/demo-$SCALE_N.db" --threads "$t" \
        --out "$WORK/scale-$t.pdf")"
    done
    cmp -s "$WORK/scale-$t.pdf" "$WORK/scale-1.pdf" || {
      echo "the PDF of --threads $t differs from that of --threads 1" >&2; exit 1; }
    row "$(cells scale "$SCALE_N" "print --out PDF --threads $t" \
      "$(threads "$BIN" print --db "$WORK/demo-$SCALE_N.db" --threads "$t" --out "$WORK/scale-t.pdf")" \
      "$(awk -v s="$(best_of scale)" -v one="${scale_one:-$(best_of scale)}" \
         'BEGIN{printf "%.2f× --threads 1 (best walls)", one/s}')" "—")"
    [ "$t" = 1 ] && scale_one=$(best_of scale)
  done
  rm -f "$WORK"/scale-*.pdf
fi

# Rows of the other benchmark scripts (see the top of this file).
for script in "$HERE"/*.sh; do
  case "$(basename "$script")" in
    run.sh | identity.sh | pg_print.sh | memory.sh | split.sh | png.sh) continue ;;
  esac
  [ -x "$script" ] || continue
  if out=$("$script" "$BUILD" "$WORK" 2>"$WORK/script.err"); then
    while IFS= read -r line; do
      case "$line" in "|"*) row "$line" ;; esac
    done <<<"$out"
  else
    row "| bench/$(basename "$script") | | failed: $(tail -1 "$WORK/script.err") | | | | | |"
    FAILED=1
  fi
done

# The PostgreSQL line: a server of the benchmark's own (the test suites'
# server, bench/pg_server.cpp) on 127.0.0.1, stopped when the line is
# measured, also when it fails.
PG_SIZE=${BENCH_PG_SIZE:-10000}
PG_LINE=""
PG_FAILED=""
if [ "$PG_SIZE" != 0 ]; then
  # A failure here still lets the table above be written; the run fails after.
  if ! "$BUILD/bin/nrw-bench-pg-server" "$(printf '%q ' "$HERE/pg_print.sh" "$BIN" \
      "$PG_SIZE" "$WORK/demo-$PG_SIZE.db" "$WORK")" >"$WORK/pg.out"; then
    PG_FAILED=1
  fi
fi
if [ -n "$PG_FAILED" ]; then
  PG_LINE="From PostgreSQL: not measured: the server or its print failed."
elif [ "$PG_SIZE" != 0 ]; then
  read -r pg_w pg_c sq_w sq_c <"$WORK/pg.out"
  PG_LINE=$(awk -v n="$PG_SIZE" -v pw="$pg_w" -v pc="$pg_c" -v sw="$sq_w" -v sc="$sq_c" -v t="$T_PDF" 'BEGIN{
    printf "From PostgreSQL: the %d-employee print to PDF took %.2f s (%.2f s CPU) reading a PostgreSQL 15 server on 127.0.0.1 (TCP), %.2f s (%.2f s CPU) reading the SQLite file: **%.2f× the SQLite print** (the same PDF bytes; the fastest of three runs each, taken in turns; %s threads each; CPU is user and system time of the program, the server not counted).", n, pw, pc, sw, sc, pw/sw, t }')
fi

# Memory by run size, the split files against one PDF, PNG previews against
# pdftoppm: tables of their own (bench/memory.sh, split.sh, png.sh).
MEMORY_OUT=$(BENCH_DIR="$WORK" "$HERE/memory.sh" "$BUILD" ${BENCH_MEMORY_SIZES:-1000 10000 50000 200000} 2>&1) ||
  MEMORY_OUT="$MEMORY_OUT
(a print over ${MEMORY_LIMIT_MIB:-64} MiB or failed: see above)"
SPLIT_OUT=$(BENCH_SIZES="${BENCH_SPLIT_SIZES:-1000 10000}" BENCH_DIR="$WORK/split" "$HERE/split.sh" "$BUILD" 2>&1) ||
  { SPLIT_OUT="split: failed: $(echo "$SPLIT_OUT" | tail -1)"; FAILED=1; }
PNG_OUT=$(PNG_SIZES="${BENCH_PNG_SIZES:-1000}" PNG_RUNS=1 BENCH_DIR="$WORK" "$HERE/png.sh" "$BUILD" 2>&1) ||
  { PNG_OUT="png: failed: $(echo "$PNG_OUT" | tail -1)"; FAILED=1; }

# The parameter screen: the preview of one receipt against print drawing it.
PREVIEW_LINE=""
if PREVIEW_OUT=$("$HERE/../tests/serve/bench_preview.sh" "$BUILD" 10000 2>"$WORK/preview.err"); then
  PREVIEW_LINE="Parameter screen (\`tests/serve/bench_preview.sh $BUILD 10000\`), one receipt (2 pages) of the 10000-employee database at 150 dpi, whole programs, one print at a time: $(echo "$PREVIEW_OUT" | paste -sd ';' | sed 's/;/; /g')."
else
  PREVIEW_LINE="Parameter screen: not measured: $(tail -1 "$WORK/preview.err")"
fi

{
  echo "# Benchmark results"
  echo
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/{printf "%.0f GiB", $2/1048576}' /proc/meminfo); $(date -u +%Y-%m-%d); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "Every figure is a whole process (\`/usr/bin/time\`): start, reading its input, the work and exit."
  echo "Wall: the best of the runs (the median beside it); CPU: user + system seconds of that run, all its threads;"
  echo "peak: the largest resident set of the runs. Threads: the most the process ran at once."
  echo "Kinds timed together are run in turns, so they see the same moments of a shared machine."
  echo "Ratios are of best walls. The default workers of the PDF writer and the layout: one less than the processors, at most 4 (here $(( WORKERS_DEFAULT > 5 ? 4 : WORKERS_DEFAULT - 1 )))."
  echo
  echo "| what | employees | wall s | CPU s | peak MiB | threads | compared | goal |"
  echo "|---|---|---|---|---|---|---|---|"
  for r in "${TABLE[@]}"; do echo "$r"; done
  if [ -n "$PG_LINE" ]; then
    echo
    echo "$PG_LINE"
  fi
  echo
  echo "$PREVIEW_LINE"
  echo
  echo "Peak memory by run size (bench/memory.sh; goal: 64 MiB at any size):"
  echo
  echo '```'
  echo "$MEMORY_OUT"
  echo '```'
  echo
  echo "The split files against one PDF (bench/split.sh; goal: --split within 1.5× of --out):"
  echo
  echo "$SPLIT_OUT"
  echo
  echo "PNG previews, \`--png --dpi 96\` against \`pdftoppm -r 96 -png\` on the PDF of the same run (bench/png.sh; goal: 3× faster):"
  echo
  echo "$PNG_OUT"
} | tee "$RESULTS"
[ -z "$PG_FAILED" ] && [ -z "$FAILED" ]
