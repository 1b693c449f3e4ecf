#!/usr/bin/env bash
# build-page.sh SCDOC TIDY SOURCE PAGE: the manual page SOURCE (scdoc) as
# roff in PAGE, tidied by the awk program TIDY, and compressed beside it in
# PAGE.gz, as man-db reads installed pages (no name or time stored, so the
# same page gives the same file).
set -euo pipefail
scdoc=$1 tidy=$2 source=$3 page=$4
"$scdoc" <"$source" | awk -f "$tidy" >"$page.tmp"
mv "$page.tmp" "$page"
gzip -9 -n -c "$page" >"$page.gz.tmp"
mv "$page.gz.tmp" "$page.gz"
