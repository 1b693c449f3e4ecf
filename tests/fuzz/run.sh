#!/usr/bin/env bash
# Runs every fuzz target over its committed corpus and then on new inputs for
# SECONDS seconds each, all targets at once. New inputs go to a scratch
# folder, so the committed corpus only changes by hand. Usage: run.sh
# BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
names=()
for corpus in "$here"/corpus/*/; do
  name=$(basename "$corpus")
  names+=("$name")
  mkdir -p "$scratch/$name" "$scratch/$name-artifacts"
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$scratch/$name-artifacts/" "$scratch/$name" "$corpus" \
    >"$scratch/$name.log" 2>&1 &
  echo $! >"$scratch/$name.pid"
done
status=0
passed=0
failed=0
for name in "${names[@]}"; do
  log="$scratch/$name.log"
  if wait "$(cat "$scratch/$name.pid")"; then
    echo "fuzz_$name: $(grep -E '^Done' "$log" | tail -n 1), no findings"
    passed=$((passed + 1))
  else
    echo "fuzz_$name: FINDING"
    tail -n 40 "$log"
    mkdir -p "$build/fuzz-findings"
    cp "$scratch/$name-artifacts"/* "$build/fuzz-findings/" 2>/dev/null || true
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
