#!/usr/bin/env bash
# Every C++ file of the tree in the committed .clang-format style.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(find . \( -path './build*' -o -path './.git' -o -path './run' \) -prune -o \
  \( -name '*.cpp' -o -name '*.h' \) -print | sort)
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  # The files named in the warnings, once each.
  grep -o '^[^:]*\.\(cpp\|h\):' <<<"$out" | sort -u | sed 's/:$//; s/^/not formatted (clang-format -i): /'
  echo "format: 0 passed, 1 failed"
  exit 1
fi
echo "format: ${#files[@]} passed, 0 failed"
