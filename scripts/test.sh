#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test:
# a normal tree (C++ tests, program tests, page tests, real-window tests) and an ASan+UBSan tree (C++ tests and the
# smoke test and the whole-meeting test of the windowed program).
# Every step runs even when an earlier one failed, so one run names every failure of both trees; the run then ends
# non-zero with one summary of them.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
started=$SECONDS
failed=()

# Without the tools nothing below can run, so this one step still ends the run at once.
scripts/install-deps.sh || { echo "test: installing what is missing failed"; exit 1; }

# Runs one tree's tests and then checks their results; a missing result file (a build that failed) counts as a failure.
run_tests() {
  local build=$1 junit=$2 timeout=$3
  shift 3
  local ctest_args=() check_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  check_args=("$@")
  rm -f "$junit"
  # Browsers for the page tests: half the cores, at least one.
  local resources="$here/$build/test-resources.json"
  mkdir -p "$here/$build"
  printf '{"version":{"major":1,"minor":0},"local":[{"browsers":[{"id":"0","slots":%d}]}]}\n' \
    $(( jobs > 1 ? jobs / 2 : 1 )) >"$resources"
  local t0=$SECONDS
  ctest --test-dir "$build" -j "$jobs" --resource-spec-file "$resources" --output-on-failure --timeout "$timeout" \
    --output-junit "$junit" "${ctest_args[@]}"
  echo "test: ctest in $build took $((SECONDS - t0)) s"
  # Says what failed and what was skipped, and fails on a skip that is not expected or a label that lost its tests.
  local verdict
  if ! verdict=$(scripts/check_test_run.py --build "$build" --junit "$junit" --expected scripts/expected-skips.txt \
      "${check_args[@]}"); then
    failed+=("$verdict")
  fi
  [ -n "$verdict" ] && echo "$verdict"
}

build_tree() {
  local build=$1
  shift
  local t0=$SECONDS
  if scripts/build.sh "$build" "$@"; then
    echo "test: building $build took $((SECONDS - t0)) s"
  else
    failed+=("build: $build did not build (see the compiler's output above)")
  fi
}

build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo

run_tests build "$here/build/junit.xml" 600 -- --label pages --label window

# Benchmarks are not run under the sanitizers, so they are not built there; the test build of the
# program is. It builds after the tests above, not beside them: even as an idle-class process beside
# them it made the tests of a 2-core machine take 38 minutes instead of 14, and gained 50 s at 8 cores.
build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DZONTE_SANITIZE=ON -DZONTE_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Page tests and the real-window tests exercise the browser and WebKit more than our C++: they run
# once, above; only the whole meeting also runs here, beside the C++ tests.
run_tests build-asan "$here/build-asan/junit.xml" 900 -LE 'pages|window' -- --label whole_meeting
# The windowed program under the sanitizers alone: a user's idle start, clicks and quit, timed.
jobs=1 run_tests build-asan "$here/build-asan/junit-smoke.xml" 900 -L smoke -- --label smoke

echo "test: the whole run took $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED"
  printf '%s\n' "${failed[@]}"
  exit 1
fi
echo "test: all green"
