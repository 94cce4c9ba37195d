#!/bin/sh
# check_sources.sh on sample_sources.txt: the texts it must list, and no
# other (comments, raw strings, Tr, texts without letters, "// fixed text").
set -u
here=$(cd "$(dirname "$0")" && pwd)
expected='sample_sources.txt:5: a thrown message made of plain text (not Tr): "after a URL"
sample_sources.txt:6: a thrown message made of plain text (not Tr): "Cannot open '\''"
sample_sources.txt:8: a thrown message made of plain text (not Tr): "--db FILE is required"
sample_sources.txt:9: a thrown message made of plain text (not Tr): "Plug-in '\''"
sample_sources.txt:15: text on standard error not in the catalogue: "nrw-report: %d rows printed\n"
sample_sources.txt:19: text on standard error not in the catalogue: "interrupted\n"
sample_sources.txt:21: a thrown message made of plain text (not Tr): "after a quote character"
sample_sources.txt:22: a thrown message made of plain text (not Tr): "after a digit separator"'
status=0
found=$(sh "$here/check_sources.sh" --root "$here" sample_sources.txt) || status=$?
if [ "$status" -ne 1 ]; then
  echo "check_sources.sh exited $status on the sample, not 1"
  exit 1
fi
if [ "$found" != "$expected" ]; then
  echo "check_sources.sh listed:"
  echo "$found"
  echo "expected:"
  echo "$expected"
  exit 1
fi
# A folder without such texts passes.
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
printf 'void F() { throw Exception(Tr("Cannot open %%1", "x")); }\n' >"$empty/clean.cpp"
sh "$here/check_sources.sh" --root "$empty" . || { echo "a clean folder was refused"; exit 1; }
# A folder that does not exist is a usage error.
status=0
sh "$here/check_sources.sh" --root "$empty" missing 2>/dev/null || status=$?
[ "$status" -eq 2 ] || { echo "a missing folder gave $status, not 2"; exit 1; }
echo "ok"
