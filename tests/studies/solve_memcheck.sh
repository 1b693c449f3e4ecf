#!/usr/bin/env bash
# Runs solves of several inputs with tambro-report ($1) under valgrind's
# memcheck ($2, by default valgrind on PATH): a read of memory that was never written (in the solver or
# anywhere in the run), an invalid access or a leak fails the test, as does
# an exit status other than the one expected.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
valgrind=${2:-valgrind}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/../../examples/DIGESTER.DEF" "$work/DIGESTER.DEF"

failed=0
# The expected exit status, then the arguments.
while read -r expected args; do
  [[ -z "$expected" || "$expected" == \#* ]] && continue
  status=0
  # shellcheck disable=SC2086 # the arguments are words of the line
  (cd "$work" && "$valgrind" --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet \
    "$bin" $args >/dev/null 2>"$work/err") || status=$?
  if [[ "$status" != "$expected" ]]; then
    echo "FAILED (exit status $status, not $expected): $args"
    head -40 "$work/err"
    failed=$((failed + 1))
  fi
done <<'EOF'
# Water added to compartments 3 and 2, from the middle start and a later one.
0 --jobs 1 --solve D3=31.24:60.92 --solve D2=41.87:66.72 --target moisture_OUT_1=66.62105 --target cooling_load_total=6082615
# Its answer sets B2 below B3: compartment 2 takes up CO2, which cannot be.
3 --jobs 1 --solve B3=0:10 --target cooling_load_3=0 --solve A1=30:65 --target moisture_OUT_3=55 --solve B2=0:10 --target cooling_load_2=0
# Found from a later start, with the starts side by side.
0 --jobs 4 --solve A1=20:95 --solve D1=0:3000 --target moisture_OUT_3=55 --target cooling_load_1=0
# No start finds a solution.
1 --jobs 1 --solve A1=30:40 --solve B3=0:10 --target moisture_OUT_3=55 --target cooling_load_3=0
EOF
[[ $failed -eq 0 ]] || exit 1
echo "memcheck: clean"
