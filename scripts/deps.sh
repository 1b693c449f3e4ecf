#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are
# missing and we are root; otherwise says exactly what to run.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev pkg-config
          libcli11-dev nlohmann-json3-dev clang libclang-rt-14-dev strace
          libboost-math-dev libeigen3-dev gnuplot-nox librsvg2-bin clang-format clang-tidy python3
          scdoc mandoc groff-base dpkg-dev man-db file libcpp-httplib-dev)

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
