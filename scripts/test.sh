#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test:
# a normal tree (C++ tests, program tests, page tests, real-window tests) and an ASan+UBSan tree (C++ tests).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
scripts/install-deps.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZONTE_SANITIZE=ON
# Page tests and real-window tests exercise the browser and WebKit, not our C++: they run once, above.
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 -LE 'pages|window'
echo "test: all green"
