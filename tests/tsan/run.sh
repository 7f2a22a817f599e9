#!/usr/bin/env bash
# Builds a test program with ThreadSanitizer in build-tsan/ (apart from the AddressSanitizer
# build) and runs it; by default the search stress test (200 searches while a watched album folder gains files
# and albums are removed) and the search tests on the form. Exits non-zero on any report.
#
#   run.sh [TARGET [FILTER]]   another test program (and gtest filter), such as
#   run.sh test_services_update   the update engine's worker, slot and checks
set -euo pipefail
target=${1:-test_mainwindow_search}
filter=${2:-'SearchStress.*:SearchOnForm.*'}
[ "$target" = test_mainwindow_search ] || filter=${2:-'*'}
cd "$(dirname "$0")/../.."
flags="-fsanitize=thread -fno-omit-frame-pointer -g -O1"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENDO_SANITIZE=OFF -DPLENDO_BENCH=OFF \
  "${launcher[@]}" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan --target "$target" --parallel "${JOBS:-3}"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 report_signal_unsafe=0"
export QT_QPA_PLATFORM=offscreen PLENDO_TEST_BUILD_DIR=$PWD/build-tsan
log=build-tsan/tsan-${target##*_}.log
binary=$(find build-tsan/tests -type f -name "$target" -perm -u+x | head -1)
set +e
"$binary" --gtest_filter="$filter" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
echo "ThreadSanitizer reports: $reports (exit $rc; log $log)"
exit "$rc"
