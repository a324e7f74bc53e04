#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test:
# a normal tree (C++ tests, program tests, page tests, real-window tests) and an ASan+UBSan tree (C++ tests and the
# smoke test and the whole-meeting test of the windowed program).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
scripts/install-deps.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600 --output-junit "$here/build/junit.xml"
# Says what was skipped, and fails on a skip that is not expected or a label that lost its tests.
scripts/check_test_run.py --build build --junit "$here/build/junit.xml" --expected scripts/expected-skips.txt \
  --label pages --label window

# Benchmarks are not run under the sanitizers, so they are not built there; the test build of the
# program is. (Building this tree beside the tests above made page tests time out.)
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZONTE_SANITIZE=ON -DZONTE_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Page tests and the real-window tests exercise the browser and WebKit more than our C++: they run
# once, above; only the whole meeting also runs here, beside the C++ tests.
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 -LE 'pages|window' \
  --output-junit "$here/build-asan/junit.xml"
scripts/check_test_run.py --build build-asan --junit "$here/build-asan/junit.xml" --expected scripts/expected-skips.txt \
  --label whole_meeting
# The windowed program under the sanitizers alone: a user's idle start, clicks and quit, timed.
ctest --test-dir build-asan --output-on-failure --timeout 900 -L smoke \
  --output-junit "$here/build-asan/junit-smoke.xml"
scripts/check_test_run.py --build build-asan --junit "$here/build-asan/junit-smoke.xml" \
  --expected scripts/expected-skips.txt --label smoke
echo "test: all green"
