#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are
# missing and we are root; otherwise says exactly what to run.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev pkg-config
          libcli11-dev nlohmann-json3-dev clang libclang-rt-14-dev strace
          libboost-math-dev libcminpack-dev libnlopt-cxx-dev valgrind gnuplot-nox librsvg2-bin clang-format clang-tidy python3
          scdoc mandoc groff-base dpkg-dev man-db file libboost-dev libcpp-httplib-dev chromium poppler-utils)

# The page is built by npm packages that need Node.js 20.19 or later (with
# its npm); Debian 12's own nodejs is older, so it is not installed here.
node_ok() {
  command -v node >/dev/null && command -v npm >/dev/null &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number);
             process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}
if ! node_ok; then
  echo "Node.js 20.19 or later, with npm, is needed to build the page of tambro-studio" >&2
  echo "(found: $(node --version 2>/dev/null || echo none)). Install it from https://nodejs.org" >&2
  echo "or your distribution's backports, so that node and npm are on PATH." >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
