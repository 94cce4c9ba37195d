#!/usr/bin/env bash
# The preview of one receipt through the parameter screen (nrw-report serve)
# against print drawing the same receipt as PNG at the preview's resolution,
# on a demo database of EMPLOYEES employees (default 10000).
#
#   tests/serve/bench_preview.sh BUILD_DIR [EMPLOYEES]
#
# Print: wall, user and system seconds of the whole program (best of three).
# Screen: from the request that starts the preview to the last byte of page
# 1's PNG, and the server's CPU time over it (all its threads); the first
# preview after start, then the best of five.
set -euo pipefail
BUILD=${1:-build}
EMPLOYEES=${2:-10000}
BIN=$BUILD/bin/nrw-report
WORK=$(mktemp -d)
SERVER=
cleanup() {
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

"$BIN" demo-db "$WORK/demo.db" --employees "$EMPLOYEES" >/dev/null
SETS=(pCodigoEmpresa=1 pCodigoFuncContr=1001 pSeqRecibo=1)

best=
for _ in 1 2 3; do
  rm -rf "$WORK/png"
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$BIN" print --db "$WORK/demo.db" \
    $(printf -- '--set %s ' "${SETS[@]}") --png "$WORK/png" --dpi 150 2>"$WORK/print.err" >/dev/null
  read -r wall user sys <"$WORK/time"
  if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then
    best="$wall $user $sys"
  fi
done
pages=$(sed -n 's/.* \([0-9]*\) pages printed.*/\1/p' "$WORK/print.err")
read -r wall user sys <<<"$best"
echo "print: $wall s wall, $user s user, $sys s system ($pages pages)"

"$BIN" serve --db "$WORK/demo.db" >"$WORK/url" 2>"$WORK/serve.err" &
SERVER=$!
for _ in $(seq 100); do [ -s "$WORK/url" ] && break; sleep 0.1; done
URL=$(head -1 "$WORK/url")
TOKEN=$(curl -s "$URL" | sed -n 's/.*name="nrw-token" content="\([0-9a-f]*\)".*/\1/p')
VALUES=$(printf '"%s":"%s",' $(printf '%s\n' "${SETS[@]}" | tr '=' ' ') | sed 's/,$//')

# CPU nanoseconds of every thread of the server so far.
cpu_ns() { cat /proc/"$SERVER"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }

preview() {
  local c0 t0 id t1 c1
  c0=$(cpu_ns)
  t0=$(date +%s%N)
  id=$(curl -s -H "X-NRW-Token: $TOKEN" -H 'Content-Type: application/json' \
    -d "{\"kind\":\"preview\",\"values\":{$VALUES}}" "${URL}api/jobs" | sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p')
  curl -s -o "$WORK/page1.png" -w '' "${URL}api/jobs/$id/pages/1?token=$TOKEN"
  t1=$(date +%s%N)
  c1=$(cpu_ns)
  cmp -s "$WORK/page1.png" "$WORK/png/page-0001.png" || { echo "page 1 differs from print's" >&2; exit 1; }
  # The preview goes on to its last page; the next one starts after it.
  while curl -s "${URL}api/jobs/$id?token=$TOKEN" | grep -q '"state":"\(queued\|running\)"'; do
    sleep 0.05
  done
  awk -v w=$((t1 - t0)) -v c=$((c1 - c0)) 'BEGIN{printf "%.3f %.3f\n", w / 1e9, c / 1e9}'
}

read -r first_wall first_cpu < <(preview)
best_wall= best_cpu=
for _ in 1 2 3 4 5; do
  read -r w c < <(preview)
  [ -n "${BENCH_VERBOSE:-}" ] && echo "  preview: $w s wall, $c s CPU"
  if [ -z "$best_wall" ] || awk -v a="$w" -v b="$best_wall" 'BEGIN{exit !(a<b)}'; then
    best_wall=$w best_cpu=$c
  fi
done
echo "screen, first preview: $first_wall s wall, $first_cpu s CPU"
echo "screen, best of five:  $best_wall s wall, $best_cpu s CPU"
