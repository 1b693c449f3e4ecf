#!/usr/bin/env bash
# lint-page.sh PAGE: the roff manual page PAGE as mandoc and groff check it;
# any warning of either fails.
set -uo pipefail
page=$1
status=0
mandoc -Tlint -W warning "$page" || status=1
# groff says what it finds on stderr and may still exit 0.
if ! out=$(groff -man -ww -z "$page" 2>&1) || [ -n "$out" ]; then
  printf '%s\n' "$out"
  status=1
fi
exit $status
