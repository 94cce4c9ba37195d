#!/usr/bin/env bash
# The Portuguese catalogue against the sources: every text of Tr/TrN/N_ has
# a translation that is not a guess, and the catalogue holds no text the
# sources no longer have (run `cmake --build <build> --target update-po`,
# then translate what it added).
#
#   tests/messages/check_catalogue.sh SOURCE_DIR WORK_DIR CMAKE XGETTEXT MSGCMP MSGFMT
set -euo pipefail
src=$1 work=$2 cmake=$3 xgettext=$4 msgcmp=$5 msgfmt=$6
mkdir -p "$work"
pot=$work/check.pot
"$cmake" -DSRC="$src" -DOUT="$pot" -DXGETTEXT="$xgettext" -P "$src/cmake/extract_messages.cmake"
status=0
# Each text of the sources translated (untranslated and fuzzy entries count
# as missing).
if ! "$msgcmp" "$src/po/pt_BR.po" "$pot" 2>"$work/missing.txt"; then
  echo "po/pt_BR.po lacks translations:" >&2
  cat "$work/missing.txt" >&2
  status=1
fi
# Each text of the catalogue still in the sources.
if ! "$msgcmp" --use-untranslated "$pot" "$src/po/pt_BR.po" 2>"$work/stale.txt"; then
  echo "po/pt_BR.po holds texts the sources no longer have:" >&2
  cat "$work/stale.txt" >&2
  status=1
fi
"$msgfmt" --check --statistics -o /dev/null "$src/po/pt_BR.po" || status=1
exit $status
