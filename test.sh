#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-test/, and runs every test under a virtual X server. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# ccache when the machine has it (a fresh machine builds without it).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Unity build: the sources of a target compile eight to a unit, so the Qt headers are read once
# per eight files (about a third less compile work on a fresh build; a file's own missing include
# then shows only in the other builds, e.g. ./run.sh).
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENDO_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON "${launcher[@]}" >/dev/null
cmake --build build-test --parallel "$(nproc)"
mkdir -p build-test/shots
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test
# Twice the cores: many tests spend their time waiting for a window, a process or a service.
# -noreset: by default the X server resets whenever its last client leaves, and a program that
# connects during the reset fails to start ("could not connect to display"); serial tests that
# start the program again and again hit that now and then.
# A session bus, as a desktop has. Without one, libdbus (opened by SDL and Qt) forks to start a
# bus from a process full of threads, and under the sanitizers that child can hang before it runs
# anything: the program's window then waits on it for good.
bus=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  bus=(dbus-run-session --)
fi
"${bus[@]}" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure --parallel "$(( 2 * $(nproc) ))" --timeout 900 "$@"
