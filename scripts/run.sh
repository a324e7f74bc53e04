#!/usr/bin/env bash
# Installs what is missing, builds the two programs and the pages (no tests, no benchmarks), and
# starts Zonte (zonte_capture starts zonte-index beside it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$here/build" -j "$(nproc)" --target zonte_capture zonte-index
exec "$here/build/bin/zonte_capture" "$@"
