#!/usr/bin/env bash
# Runs each command line of commands.txt with tambro-report and compares what
# it prints (stdout, stderr and the exit status) with the file kept for it in
# expected/. With --update, writes those files instead.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
update=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/../../examples/DIGESTER.DEF" "$work/DIGESTER.DEF"
cp "$here/../simulation/odd_case.DEF" "$work/ODD.DEF"
mkdir -p "$here/expected"
failed=0
count=0
while read -r name args; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  # shellcheck disable=SC2086 # the arguments are words of the file
  status=0
  (cd "$work" && "$bin" $args >"$work/out" 2>"$work/err") || status=$?
  { cat "$work/out"; echo "--- stderr"; cat "$work/err"; echo "--- status $status"; } >"$work/got"
  count=$((count + 1))
  if [[ "$update" == "--update" ]]; then
    cp "$work/got" "$here/expected/$name.txt"
  elif ! cmp -s "$work/got" "$here/expected/$name.txt"; then
    echo "DIFFERS: $name ($args)"
    diff "$here/expected/$name.txt" "$work/got" | head -20 || true
    failed=$((failed + 1))
  fi
done <"$here/commands.txt"
echo "golden: $((count - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
