#!/usr/bin/env bash
# Reruns the independent reference calculations under tests/ and compares
# what they print with the expected files the tests read, so that a change of
# a script or of a fixture cannot pass unseen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
sim=$here/simulation
failed=0
count=0
check() {  # EXPECTED_FILE SCRIPT ARGS...
  local expected=$1
  shift
  count=$((count + 1))
  if ! diff -u "$expected" <(python3 "$@") >/tmp/reference-diff.$$ 2>&1; then
    echo "DIFFERS: ${expected#"$root"/} from $*"
    head -20 /tmp/reference-diff.$$
    failed=$((failed + 1))
  fi
  rm -f /tmp/reference-diff.$$
}
check "$here/psychro/moist_air_expected.txt" "$here/psychro/moist_air_reference.py"
check "$sim/example_expected.txt" "$sim/balance_reference.py" "$root/examples/DIGESTER.DEF"
check "$sim/odd_case_expected.txt" "$sim/balance_reference.py" "$sim/odd_case.DEF"
check "$sim/example_heat_o2_expected.txt" "$sim/balance_reference.py" --heat-o2 13600 \
  "$root/examples/DIGESTER.DEF"
check "$sim/odd_case_altitude_expected.txt" "$sim/balance_reference.py" --pressure 84 \
  --heat-organics 20000 "$sim/odd_case.DEF"
check "$here/studies/draws_expected.txt" "$here/studies/draws_reference.py"
echo "reference: $((count - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
