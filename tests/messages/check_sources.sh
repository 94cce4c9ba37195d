#!/bin/sh
# Finds texts people read that do not go through the message catalogue:
#
#   check_sources.sh [--root DIR] [FOLDER|FILE]...
#
# scans the C++ sources (*.cpp, *.h) of the folders (default: app platform
# report plugin; relative to --root, by default the source tree this script
# is in) and lists, as FILE:LINE: WHAT, every
#
#   - throw SomeError(...) / throw SomeError{...} whose first argument begins
#     with a string literal (the message is made of plain text: it should be
#     Tr("...", ...));
#   - fprintf(stderr, "...") / fputs("...", stderr) whose literal holds letters
#     once the conversions (%s, %zu, ...), the escapes (\n, \033[K) and the
#     program's name "nrw-report" are left out (the text should come from Tr
#     and be printed with "%s").
#
# Comments are not read. A text that must stay as it is in every language
# (a text the receipt's rules quote, a line other programs read, a debug
# line) is allowed by the comment
#
#   // fixed text
#
# on the line the statement starts on or on a line of its first literal.
# Exit status: 0 nothing found, 1 texts found, 2 usage error.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${1:-}" = "--root" ]; then
  [ $# -ge 2 ] || { echo "check_sources.sh: --root needs a folder" >&2; exit 2; }
  root=$2
  shift 2
fi
[ $# -gt 0 ] || set -- app platform report plugin

files=$(mktemp)
trap 'rm -f "$files"' EXIT
for target in "$@"; do
  case $target in
    /*) path=$target ;;
    *) path=$root/$target ;;
  esac
  if [ -d "$path" ]; then
    find "$path" -type f \( -name '*.cpp' -o -name '*.h' \) | sort >>"$files"
  elif [ -f "$path" ]; then
    echo "$path" >>"$files"
  else
    echo "check_sources.sh: '$target' is neither a folder nor a file (under '$root')" >&2
    exit 2
  fi
done

status=0
perl -e '
use strict;
use warnings;

my ($root, $list) = @ARGV;
open(my $lf, "<", $list) or die "check_sources.sh: cannot read $list: $!\n";
my @files = map { chomp; $_ } <$lf>;
close $lf;

my $found = 0;
for my $file (@files) {
  open(my $fh, "<", $file) or die "check_sources.sh: cannot read $file: $!\n";
  local $/;
  my $src = <$fh>;
  close $fh;

  # The lines that allow a fixed text.
  my %fixed;
  my $n = 0;
  for my $line (split /\n/, $src, -1) {
    ++$n;
    $fixed{$n} = 1 if $line =~ m{//.*\bfixed text\b};
  }

  # The code without its comments and raw strings (each replaced by blanks,
  # so that offsets and lines stay), the other literals kept.
  my $code = "";
  my $i = 0;
  my $len = length $src;
  while ($i < $len) {
    my $rest = substr($src, $i, 2);
    if ($rest eq "//") {
      my $end = index($src, "\n", $i);
      $end = $len if $end < 0;
      $code .= " " x ($end - $i);
      $i = $end;
    } elsif ($rest eq "/*") {
      my $end = index($src, "*/", $i + 2);
      $end = $end < 0 ? $len : $end + 2;
      (my $blank = substr($src, $i, $end - $i)) =~ s/[^\n]/ /g;
      $code .= $blank;
      $i = $end;
    } elsif (substr($src, $i) =~ /^R"([^(\s]*)\(/) {
      my $close = ")$1\"";
      my $end = index($src, $close, $i);
      $end = $end < 0 ? $len : $end + length $close;
      (my $blank = substr($src, $i + 2, $end - $i - 3)) =~ s/[^\n]/ /g;
      $code .= " \"" . $blank . "\"";
      $i = $end;
    } elsif (substr($src, $i, 1) eq "\"" ||
             (substr($src, $i, 1) eq "\x27" && ($i == 0 || substr($src, $i - 1, 1) !~ /[0-9A-Za-z_]/))) {
      my $q = substr($src, $i, 1);
      my $j = $i + 1;
      while ($j < $len) {
        my $c = substr($src, $j, 1);
        if ($c eq "\\") { $j += 2; next; }
        last if $c eq $q || $c eq "\n";
        ++$j;
      }
      $code .= substr($src, $i, $j + 1 - $i);
      $i = $j + 1;
    } else {
      $code .= substr($src, $i, 1);
      ++$i;
    }
  }

  my @found;
  my $line_of = sub {
    my ($offset) = @_;
    return 1 + (substr($code, 0, $offset) =~ tr/\n//);
  };
  my $report = sub {
    my ($start, $end, $what) = @_;
    my ($first, $last) = ($line_of->($start), $line_of->($end));
    for my $l ($first .. $last) { return if $fixed{$l}; }
    (my $shown = $file) =~ s{^\Q$root\E/}{};
    push @found, [$first, "$shown:$first: $what\n"];
  };
  my $lit = qr/(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"/;
  my $lits = qr/$lit(?:\s*$lit)*/;
  my $letters = sub {
    my ($text) = @_;
    $text =~ s/"\s*(?:u8|u|U|L)?"//g;              # adjacent literals
    $text =~ s/^(?:u8|u|U|L)?"|"$//g;
    $text =~ s/\\(?:x[0-9A-Fa-f]+|[0-7]{1,3}|.)//g;  # escapes
    $text =~ s/\[[0-9;]*[A-Za-z]//g;                # what is left of terminal codes
    $text =~ s/%[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|j|z|t|L)?[diouxXeEfFgGaAcspn%]//g;
    $text =~ s/\bnrw-report\b//g;
    return $text =~ /[A-Za-z]/;
  };

  while ($code =~ /\bthrow\s+[A-Za-z_][\w:]*\s*[({]\s*(?:std::string\s*\(\s*)?($lit)/g) {
    my ($start, $end) = ($-[0], $+[1]);
    $report->($start, $end, "a thrown message made of plain text (not Tr): $1");
  }
  while ($code =~ /\bfprintf\s*\(\s*stderr\s*,\s*($lits)/g) {
    my ($start, $end, $text) = ($-[0], $+[1], $1);
    $report->($start, $end, "text on standard error not in the catalogue: $text")
        if $letters->($text);
  }
  while ($code =~ /\bfputs\s*\(\s*($lits)\s*,\s*stderr\s*\)/g) {
    my ($start, $end, $text) = ($-[0], $+[1], $1);
    $report->($start, $end, "text on standard error not in the catalogue: $text")
        if $letters->($text);
  }
  print map { $_->[1] } sort { $a->[0] <=> $b->[0] } @found;
  $found = 1 if @found;
}
exit $found;
' "$root" "$files" || status=$?
exit $status
