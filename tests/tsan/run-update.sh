#!/usr/bin/env bash
# Builds the update engine's tests with ThreadSanitizer in build-tsan/ and runs them (the task
# slot racing the worker's end, ending in a stalled request, listeners). Exits non-zero on any
# report.
set -euo pipefail
cd "$(dirname "$0")/../.."
flags="-fsanitize=thread -fno-omit-frame-pointer -g -O1"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENDO_SANITIZE=OFF -DPLENDO_BENCH=OFF \
  "${launcher[@]}" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan --target test_services_update --parallel "${JOBS:-3}"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 report_signal_unsafe=0"
export QT_QPA_PLATFORM=offscreen PLENDO_TEST_BUILD_DIR=$PWD/build-tsan
log=build-tsan/tsan-update.log
set +e
build-tsan/tests/services/update/test_services_update 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
echo "ThreadSanitizer reports: $reports (exit $rc; log $log)"
exit "$rc"
