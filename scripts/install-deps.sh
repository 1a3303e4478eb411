#!/bin/bash
# Installs the Debian packages the build, the tests, the fuzz targets and the
# benchmarks need; does nothing when they are all present.
set -euo pipefail
PKGS=(
  build-essential g++ cmake make
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  locales libc-bin
  libelf-dev
  util-linux mount strace procps
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
