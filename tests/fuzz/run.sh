#!/usr/bin/env bash
# Runs every fuzz target over its committed corpus and then on new inputs for
# SECONDS seconds each. New inputs go to a scratch folder, so the committed
# corpus only changes by hand. Usage: run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
passed=0
failed=0
for corpus in "$here"/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$scratch/$name"
  log="$scratch/$name.log"
  if "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/" "$scratch/$name" "$corpus" >"$log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^Done' "$log" | tail -n 1), no findings"
    passed=$((passed + 1))
  else
    echo "fuzz_$name: FINDING"
    tail -n 40 "$log"
    mkdir -p "$build/fuzz-findings"
    cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* \
      "$build/fuzz-findings/" 2>/dev/null || true
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
