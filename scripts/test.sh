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

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Benchmarks are not run under the sanitizers, so they are not built there. The test build of the
# program is: the whole-meeting test runs it in this tree too.
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZONTE_SANITIZE=ON -DZONTE_BENCH=OFF
# Page tests and the other real-window tests exercise the browser and WebKit more than our C++:
# they run once, above.
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 -LE 'pages|window' \
  --output-junit "$here/build-asan/junit.xml"
scripts/check_test_run.py --build build-asan --junit "$here/build-asan/junit.xml" --expected scripts/expected-skips.txt
# The windowed program under the sanitizers: a user's idle start, clicks and quit; a whole meeting.
ctest --test-dir build-asan -j 2 --output-on-failure --timeout 900 -L 'smoke|whole_meeting' \
  --output-junit "$here/build-asan/junit-smoke.xml"
scripts/check_test_run.py --build build-asan --junit "$here/build-asan/junit-smoke.xml" \
  --expected scripts/expected-skips.txt --label smoke --label whole_meeting
echo "test: all green"
