#!/usr/bin/env bash
# Peak memory of a print by the size of the run: demo databases of 1 000,
# 10 000, 50 000 and 200 000 employees, each printed with no output and to
# PDF (--out). One line per print: employees, output, wall and CPU seconds,
# peak resident set (MiB), and whether it stays within the limit.
#
#   bench/memory.sh BUILD_DIR [EMPLOYEES...]
#
# The databases are made once and kept in BUILD_DIR/bench (BENCH_DIR
# overrides); the PDFs are removed after each print. MEMORY_LIMIT_MIB=64
# sets the limit. Exit status: 0 every print within the limit, 1 a print
# over it or failed, 2 usage error.
set -uo pipefail
BUILD=${1:-}
[ -n "$BUILD" ] && [ -x "$BUILD/bin/nrw-report" ] || {
  echo "usage: bench/memory.sh BUILD_DIR [EMPLOYEES...] (BUILD_DIR/bin/nrw-report must exist)" >&2
  exit 2
}
shift
BIN=$BUILD/bin/nrw-report
SIZES=${*:-"1000 10000 50000 200000"}
WORK=${BENCH_DIR:-$BUILD/bench}
LIMIT=${MEMORY_LIMIT_MIB:-64}
mkdir -p "$WORK" || exit 2
export SOURCE_DATE_EPOCH=1700000000
status=0

for n in $SIZES; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "bench/memory.sh: '$n' is not a number of employees" >&2; exit 2; }
done
printf '%-10s %-8s %-8s %8s %8s %9s  %s\n' employees output reports wall_s cpu_s peak_MiB "limit ${LIMIT} MiB"
for n in $SIZES; do
  db=$WORK/demo-$n.db
  if [ ! -f "$db" ]; then
    "$BIN" demo-db "$db" --employees "$n" >/dev/null || { echo "cannot make $db" >&2; exit 1; }
  fi
  # One report (--threads 1), and the default: a report per processor.
  for run in "none 1" "pdf 1" "none default" "pdf default"; do
    read -r output reports <<<"$run"
    pdf=$WORK/memory-$n.pdf
    args=(print --db "$db")
    [ "$reports" = 1 ] && args+=(--threads 1)
    [ "$output" = pdf ] && args+=(--out "$pdf")
    stats=$WORK/memory-$n-$output-$reports.time
    if ! /usr/bin/time -o "$stats" -f "%e %U %S %M" "$BIN" "${args[@]}" >/dev/null 2>"$WORK/memory.err"; then
      echo "$n $output ($reports reports): the print failed: $(tail -n 1 "$WORK/memory.err")" >&2
      status=1
      continue
    fi
    rm -f "$pdf"
    read -r wall user sys kib < <(tail -n 1 "$stats")
    verdict=$(awk -v k="$kib" -v l="$LIMIT" 'BEGIN{print (k <= l*1024) ? "within" : "OVER"}')
    [ "$verdict" = within ] || status=1
    printf '%-10s %-8s %-8s %8.2f %8.2f %9.1f  %s\n' "$n" "$output" "$reports" "$wall" \
      "$(awk -v u="$user" -v s="$sys" 'BEGIN{print u+s}')" \
      "$(awk -v k="$kib" 'BEGIN{print k/1024}')" "$verdict"
  done
done
exit $status
