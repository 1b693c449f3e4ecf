#!/usr/bin/env bash
# check-options.sh PROGRAM PAGE [LEAST]: every option that `PROGRAM --help`
# lists has an entry in the OPTIONS section of the roff manual page PAGE, and
# every entry there is an option of --help, which must list at least LEAST
# options (default 10), so that a --help read wrongly does not pass.
set -euo pipefail
program=$1 page=$2 least=${3:-10}

# The first word of each option line of --help ("  -h,--help  ..."), split at commas.
help=$("$program" --help)
listed=$(sed -n 's/^  \(-[^ ]*\).*/\1/p' <<<"$help" | tr ',' '\n' | sort -u)

# An entry is the line just before an indented block (.RS) in OPTIONS and
# its subsections; its options are set in bold, with a \% that keeps each
# on one line.
heads=$(awk '/^\.SH / { in_options = ($0 == ".SH OPTIONS") }
             in_options && /^\.RS/ { print head }
             { head = $0 }' "$page")
documented=$(grep -o '\\fB\(\\%\)\{0,1\}-[^\\]*\\fR' <<<"$heads" | sed 's/^\\fB//; s/^\\%//; s/\\fR$//' |
  sort -u || true)

if [ "$(wc -l <<<"$listed")" -lt "$least" ]; then
  echo "only these options read from $program --help:" $listed
  exit 1
fi
failed=0
for option in $listed; do
  grep -qxF -- "$option" <<<"$documented" || { echo "not in $page: $option"; failed=1; }
done
for option in $documented; do
  grep -qxF -- "$option" <<<"$listed" || { echo "in $page but not in --help: $option"; failed=1; }
done
[ $failed -eq 0 ] && echo "$(wc -l <<<"$listed") options of --help, each with its entry in $page"
exit $failed
