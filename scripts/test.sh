#!/bin/bash
# Installs what is missing, then builds and runs every test: the plain build,
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and each libFuzzer target for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${ZT_FUZZ_SECONDS:-20}

bash scripts/install-deps.sh

echo "=== plain build and tests ==="
cmake -S "$SRC" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
(cd build && ctest -j "$JOBS" --output-on-failure -LE fuzz)

echo "=== sanitizer build and tests (ASan + UBSan) ==="
cmake -S "$SRC" -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZT_SANITIZE=ON -DZT_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build-asan && ctest -j "$JOBS" --output-on-failure -LE fuzz)

echo "=== threaded tests under ThreadSanitizer ==="
cmake -S "$SRC" -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_TSAN=ON -DZT_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target zt_threads
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
(cd build-tsan && ctest -j "$JOBS" --output-on-failure -L threads)

echo "=== fuzz targets (${FUZZ_SECONDS}s each) ==="
CC=clang CXX=clang++ cmake -S "$SRC" -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZT_FUZZ=ON -DZT_BENCH=OFF -DZT_FUZZ_SECONDS="$FUZZ_SECONDS" >/dev/null
cmake --build build-fuzz -j "$JOBS" --target zt_fuzzers
(cd build-fuzz && ctest -j "$JOBS" --output-on-failure -L fuzz --no-tests=ignore)
