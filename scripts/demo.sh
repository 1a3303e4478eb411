#!/bin/bash
# Installs what is missing, builds, and runs the main job: the system's
# commands against the bundled sample configuration, inside a private sandbox
# root (nothing of the machine's /etc, /opt or /dev is touched).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
JOBS=${JOBS:-$(nproc)}
bash scripts/install-deps.sh
cmake -S "$SRC" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"

ROOT=$(mktemp -d /tmp/ztdemo.XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
export ZT_SRC="$SRC" ZT_BIN="$SRC/build/bin" ZT_LIB="$SRC/build/lib" ZT_ROOT="$ROOT"
shopt -s nullglob
parts=(scripts/demo.d/*.sh)
if [ ${#parts[@]} -eq 0 ]; then
  echo "built; no demo parts yet"
  exit 0
fi
# Each part runs in its own sandbox over the same root, in name order.
for part in "${parts[@]}"; do
  echo "=== $(basename "$part" .sh) ==="
  scripts/zt-sandbox "$ROOT" /bin/bash "$SRC/$part"
done
