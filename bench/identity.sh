#!/usr/bin/env bash
# Byte identity of two builds: the demo databases each build makes, and the
# PDF, trace, pages dump and split files each prints from them under several
# option sets, compared with cmp. A change that must not alter what the
# program writes is checked by running this before and after it.
#
#   bench/identity.sh [options] BEFORE AFTER
#   bench/identity.sh [options] --rev REV AFTER        (make identity REF=REV)
#
# BEFORE and AFTER are build folders (bin/nrw-report, with the plug-in and
# the platform beside it). With --rev, BEFORE is REV of this repository,
# checked out with `git worktree add` in a temporary folder and built there;
# the checkout is removed afterwards.
#
# Options:
#   --rev REV        build the reference from the git revision REV
#   --ref-build DIR  build folder for --rev (default: in the temporary
#                    folder); made afresh, removed afterwards unless --keep
#   --work DIR       folder for the databases and prints (default: a
#                    temporary one); must not exist or be empty. Kept when
#                    something differs, removed when all matched, unless
#                    --keep
#   --demo N:SEED    a demo database of N employees made with seed SEED
#                    (repeatable; default: 12:1 and 1000:3)
#   --jobs N         build jobs for --rev (default: the processors)
#   --keep           keep the work folder and the reference build
#
# Prints run with SOURCE_DATE_EPOCH=1700000000. Exit status: 0 every file
# identical, 1 a file differs or a print failed, 2 usage error or a build
# that could not be made or run.
set -u

readonly EPOCH=1700000000
# The option sets every database is printed with ("" = the defaults).
readonly SETS=(
  ""
  "pPensaoJudicial=1 pPlanoSaude=4 pDadosBancarios=1 pDiaDesconsiderar=1"
  "pSimulacao=1 pNItens=35 pQuantCopia=2"
  "pImprimeAbono=0 pImpLocalData=2 pHoraDia=2"
  "pSeqRecibo=2"
)

prog=$(basename "$0")
die() { echo "$prog: $*" >&2; exit 2; }
usage() {
  sed -n '/^#   bench/,/^# that could/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

rev="" ref_build="" work="" keep=0 jobs=$(nproc 2>/dev/null || echo 2)
demos=()
while [ $# -gt 0 ]; do
  case $1 in
    --rev) [ $# -ge 2 ] || die "--rev needs a revision"; rev=$2; shift 2 ;;
    --ref-build) [ $# -ge 2 ] || die "--ref-build needs a folder"; ref_build=$2; shift 2 ;;
    --work) [ $# -ge 2 ] || die "--work needs a folder"; work=$2; shift 2 ;;
    --demo)
      [ $# -ge 2 ] || die "--demo needs N:SEED"
      [[ $2 =~ ^[1-9][0-9]*:[0-9]+$ ]] || die "--demo '$2': expected EMPLOYEES:SEED, e.g. 1000:3"
      demos+=("$2"); shift 2 ;;
    --jobs)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a whole number from 1"
      jobs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) break ;;
  esac
done
[ ${#demos[@]} -gt 0 ] || demos=(12:1 1000:3)
if [ -n "$rev" ]; then
  [ $# -eq 1 ] || die "with --rev give one build folder, the candidate (see --help)"
  after=$1
else
  [ $# -eq 2 ] || die "give two build folders, BEFORE and AFTER, or --rev REV AFTER (see --help)"
  before=$1 after=$2
fi
[ -z "$ref_build" ] || [ -n "$rev" ] || die "--ref-build goes with --rev"

check_build() {  # check_build WHAT DIR
  [ -x "$2/bin/nrw-report" ] || die "$1 build '$2' has no bin/nrw-report (build it first)"
}
check_build candidate "$after"
[ -n "$rev" ] || check_build reference "$before"

# ---------------------------------------------------------------- folders
tmp=$(mktemp -d "${TMPDIR:-/tmp}/nrw-identity.XXXXXX") || die "cannot make a temporary folder"
worktree="" made_ref_build=0 own_work=0 status=2
cleanup() {
  if [ -n "$worktree" ]; then
    git -C "$repo" worktree remove --force "$worktree" >/dev/null 2>&1 ||
      echo "$prog: could not remove the worktree '$worktree'; run 'git worktree prune'" >&2
  fi
  if [ "$keep" = 0 ] && [ "$made_ref_build" = 1 ]; then rm -rf "$ref_build"; fi
  if [ "$own_work" = 1 ]; then
    if [ "$keep" = 0 ] && { [ "$status" = 0 ] || [ "$status" = 2 ]; }; then
      rm -rf "$work"
    else
      echo "Outputs kept in $work" >&2
    fi
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "$work" ]; then
  work=$tmp/work
elif [ -e "$work" ] && { [ ! -d "$work" ] || [ -n "$(ls -A "$work" 2>/dev/null)" ]; }; then
  die "work folder '$work' exists and is not an empty folder"
fi
mkdir -p "$work" || die "cannot make the work folder '$work'"
work=$(cd "$work" && pwd) own_work=1

# ---------------------------------------------------------------- reference
if [ -n "$rev" ]; then
  repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel 2>/dev/null) ||
    die "--rev: '$(dirname "$0")' is not in a git repository"
  commit=$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}") ||
    die "--rev '$rev': no such revision in $repo"
  if [ -z "$ref_build" ]; then
    ref_build=$tmp/build
  elif [ -e "$ref_build" ]; then
    # Only a folder this script made before is replaced.
    [ -f "$ref_build/.nrw-identity-ref" ] || [ -z "$(ls -A "$ref_build" 2>/dev/null)" ] ||
      die "--ref-build '$ref_build' exists and is not a reference build of this script"
    rm -rf "$ref_build"
  fi
  mkdir -p "$ref_build" && : > "$ref_build/.nrw-identity-ref" ||
    die "cannot make the reference build folder '$ref_build'"
  made_ref_build=1
  ref_build=$(cd "$ref_build" && pwd)
  worktree=$tmp/src
  echo "Reference: $rev ($commit), built in $ref_build" >&2
  git -C "$repo" worktree add --detach --quiet "$worktree" "$commit" >"$tmp/build.log" 2>&1 || {
    worktree=""; cat "$tmp/build.log" >&2; die "--rev '$rev': git worktree add failed"; }
  { cmake -S "$worktree" -B "$ref_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNRW_BUILD_TESTS=OFF &&
    cmake --build "$ref_build" -j "$jobs" --target nrw-report; } >"$tmp/build.log" 2>&1 || {
    tail -40 "$tmp/build.log" >&2; die "--rev '$rev': the reference does not build"; }
  before=$ref_build
  check_build reference "$before"
fi
before=$(cd "$before" && pwd) after=$(cd "$after" && pwd)

# ---------------------------------------------------------------- runs
export SOURCE_DATE_EPOCH=$EPOCH
export LC_ALL=C.UTF-8
differences=0
row() { printf '%-12s %-4s %-13s %s\n' "$@"; }
result() {  # result DB SET OUTPUT WHAT: one row, counting what is not identical
  row "$1" "$2" "$3" "$4"
  case $4 in identical*) ;; *) differences=$((differences + 1)) ;; esac
}

# compare_file A B -> "identical", or what differs
compare_file() {
  if [ ! -e "$1" ] && [ ! -e "$2" ]; then echo "MISSING in both"
  elif [ ! -e "$1" ]; then echo "MISSING before"
  elif [ ! -e "$2" ]; then echo "MISSING after"
  elif cmp -s "$1" "$2"; then echo "identical ($(wc -c <"$1" | tr -d ' ') bytes)"
  else echo "DIFFERENT: $(cmp "$1" "$2" 2>&1 | sed 's/^.*differ: //' | head -1)"
  fi
}

# compare_dir A B -> "identical (N files)", or the first file that differs
compare_dir() {
  if [ ! -d "$1" ] || [ ! -d "$2" ]; then compare_file "$1" "$2"; return; fi
  local la lb f n=0
  la=$( (cd "$1" && find . -type f | LC_ALL=C sort) ) lb=$( (cd "$2" && find . -type f | LC_ALL=C sort) )
  if [ "$la" != "$lb" ]; then
    f=$(diff <(echo "$la") <(echo "$lb") | sed -n 's/^\([<>]\) \.\//\1 /p' | head -1)
    case $f in "<"*) echo "DIFFERENT: ${f#< } only before" ;; *) echo "DIFFERENT: ${f#> } only after" ;; esac
    return
  fi
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    cmp -s "$1/$f" "$2/$f" || { echo "DIFFERENT: ${f#./}"; return; }
    n=$((n + 1))
  done <<<"$la"
  [ "$n" -gt 0 ] && echo "identical ($n files)" || echo "MISSING in both (empty)"
}

echo "Before: $before"
echo "After:  $after"
echo "SOURCE_DATE_EPOCH=$EPOCH; option sets:"
for i in "${!SETS[@]}"; do echo "  $((i + 1)): ${SETS[$i]:-(defaults)}"; done
echo
row database set output result
row -------- --- ------ ------

for demo in "${demos[@]}"; do
  n=${demo%%:*} seed=${demo##*:}
  name=demo-$n-s$seed
  for side in before after; do
    bin=${!side}/bin/nrw-report
    mkdir -p "$work/$side"
    "$bin" demo-db "$work/$side/$name.db" --employees "$n" --seed "$seed" \
      >"$work/$side/$name.db.log" 2>&1 || {
      cat "$work/$side/$name.db.log" >&2; die "$side: demo-db $n employees, seed $seed failed"; }
  done
  result "$name" - database "$(compare_file "$work/before/$name.db" "$work/after/$name.db")"

  for i in "${!SETS[@]}"; do
    set=$((i + 1))
    args=()
    for a in ${SETS[$i]}; do args+=(--set "$a"); done
    for side in before after; do
      bin=${!side}/bin/nrw-report
      d=$work/$side/$name-set$set
      mkdir -p "$d"
      "$bin" print --db "$work/$side/$name.db" --out "$d/recibos.pdf" --trace "$d/trace.jsonl" \
        --pages "$d/pages.jsonl" --split "$d/split" ${args[@]+"${args[@]}"} \
        >"$d/stdout" 2>"$d/stderr" </dev/null
      echo $? >"$d/status"
        done
    b=$work/before/$name-set$set a=$work/after/$name-set$set
    sb=$(cat "$b/status") sa=$(cat "$a/status")
    if [ "$sb" != 0 ] || [ "$sa" != 0 ]; then
      result "$name" "$set" print "FAILED: exit $sb before, $sa after (see $b/stderr, $a/stderr)"
      continue
    fi
    # What the print says: the rows and pages counted, layout warnings.
    result "$name" "$set" messages "$(compare_file "$b/stderr" "$a/stderr")"
    result "$name" "$set" recibos.pdf "$(compare_file "$b/recibos.pdf" "$a/recibos.pdf")"
    result "$name" "$set" trace.jsonl "$(compare_file "$b/trace.jsonl" "$a/trace.jsonl")"
    # The pages dump names each image by its path, which is the side's own
    # source tree for the definition's images: compared from layouts/ on.
    for d in "$b" "$a"; do
      sed -E 's#"file":"[^"]*/(layouts/)#"file":"\1#g' "$d/pages.jsonl" >"$d/pages.cmp.jsonl"
    done
    result "$name" "$set" pages.jsonl "$(compare_file "$b/pages.cmp.jsonl" "$a/pages.cmp.jsonl")"
    result "$name" "$set" split/ "$(compare_dir "$b/split" "$a/split")"
  done
done

echo
if [ "$differences" = 0 ]; then
  echo "All identical."
  status=0
else
  echo "$differences of the comparisons above are not identical."
  status=1
fi
exit $status
