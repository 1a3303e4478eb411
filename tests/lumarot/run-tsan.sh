#!/bin/bash
# Runs the lumarot tests against a lumarot built with ThreadSanitizer. The
# test programs themselves stay unsanitized: the sandbox enters namespaces,
# which a ThreadSanitizer process cannot. Any report goes to lumarot's
# standard error, which every test compares exactly.
#   tests/lumarot/run-tsan.sh [WORK_DIR]
set -euo pipefail
SRC=${SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
WORK=${1:-/tmp/build-lumarot-tsan}
cmake -S "$SRC" -B "$WORK/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$WORK/tsan" --target lumarot -j8 >/dev/null
cmake -S "$SRC" -B "$WORK/plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BENCH=OFF >/dev/null
cmake --build "$WORK/plain" --target lumarot lumarot_test lumarot_crash_test lumarot_crashpoint -j8 >/dev/null
cp "$WORK/tsan/bin/lumarot" "$WORK/plain/bin/lumarot"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
"$WORK/plain/bin/lumarot_test"
"$WORK/plain/bin/lumarot_crash_test"
