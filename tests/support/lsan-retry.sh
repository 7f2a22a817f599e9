#!/bin/bash
# Runs one test, and once more when LeakSanitizer's own stop-the-world tracer crashed at the
# process's exit ("Tracer caught signal 11" then "LeakSanitizer has encountered a fatal error"):
# an intermittent fault of the sanitizer runtime, not of the test. Any other failure stands.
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
if [ "$status" -ne 0 ] && grep -q '^Tracer caught signal' "$out" &&
   grep -q 'LeakSanitizer has encountered a fatal error' "$out"; then
  echo "lsan-retry: the leak checker's tracer crashed at exit; the test runs once more"
  run "$@"
  status=$?
fi
exit "$status"
