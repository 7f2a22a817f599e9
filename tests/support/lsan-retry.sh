#!/bin/bash
# Runs one test, and again (up to three runs in all) when LeakSanitizer's own stop-the-world tracer
# crashed at a process's exit ("Tracer caught signal 11" then "LeakSanitizer has encountered a fatal
# error"): an intermittent fault of the sanitizer runtime, not of the test, that comes more often on
# a loaded machine (twice in a row in one program test at 16 jobs on 8 cores). Any other failure
# stands.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
out=$(mktemp "${TMPDIR:-/tmp}/lsan-retry.XXXXXX") || exec "$@"
trap 'rm -f "$out"' EXIT
run() {
  # The test goes with this script if the script is killed (a test's time-out).
  setpriv --pdeathsig KILL "$@" 2>&1 | tee "$out"
  return "${PIPESTATUS[0]}"
}
run "$@"
status=$?
for again in 1 2; do
  if [ "$status" -eq 0 ] || ! grep -q '^Tracer caught signal' "$out" ||
     ! grep -q 'LeakSanitizer has encountered a fatal error' "$out"; then
    break
  fi
  echo "lsan-retry: the leak checker's tracer crashed at exit; the test runs again ($again of 2)"
  run "$@"
  status=$?
done
exit "$status"
