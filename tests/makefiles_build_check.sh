#!/bin/sh
# The page's build steps under a build tool that does not make a step's
# working folder before it runs the step, as Ninja does: a fresh tree of its
# own, configured by the CMake $1 with the generator $2 and the C++ compiler
# $3, builds the page alone (npm ci, tsc, vite build, the embedding). npm takes
# the packages from its cache, where the main build's npm ci left them, and
# asks the registry only for what the cache lacks.
set -eu
cmake=$1
generator=$2
compiler=$3
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
start=$(date +%s)
"$cmake" -S "$source" -B "$work/tree" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
  -DTAMBRO_TESTS=OFF -DTAMBRO_BENCH=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "cannot configure with $generator"; }
npm_config_prefer_offline=true "$cmake" --build "$work/tree" --target studio_page \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the page does not build with $generator"; }
[ -f "$work/tree/web/dist/index.html" ] || fail "the page's build made no index.html"
grep -q '\.incbin "[^"]*/index\.html"' "$work/tree/studio/page_files.S" ||
  fail "index.html is not embedded"
echo "the page built with $generator in $(($(date +%s) - start)) s"
