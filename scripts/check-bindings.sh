#!/usr/bin/env bash
# The naming rule for structured bindings, which clang-tidy's naming check does not see: every
# name in `auto [a, b] = ...` (with any const, & or &&, in a for loop too) is snake_case.
# Usage: scripts/check-bindings.sh FILE...
# Prints FILE:LINE for each binding with another name and fails; comments are not read.
set -euo pipefail
[ "$#" -gt 0 ] || exit 0
exec perl -e '
  my $found = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!\n";
    my $text = do { local $/; <$in> };
    close($in);
    # Blank the comments out but keep their line breaks; string literals are read past whole, so
    # a "//" inside one starts no comment.
    $text =~ s{("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)|(//[^\n]*|/\*.*?\*/)}
              {defined $1 ? $1 : ($2 =~ tr/\n//cdr)}gse;
    while ($text =~ /\bauto\b\s*(?:(?:const|volatile)\b\s*)*(?:&&?\s*)?\[(\s*\w+(?:\s*,\s*\w+)*\s*)\]/g) {
      my ($names, $at) = ($1, $-[0]);
      my @wrong = grep { !/^[a-z_][a-z0-9_]*$/ } map { s/^\s+|\s+$//gr } split(/,/, $names);
      next unless @wrong;
      my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
      print STDERR "$file:$line: structured binding not snake_case: ", join(", ", @wrong), "\n";
      $found = 1;
    }
  }
  exit $found;
' "$@"
