#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zonte (zonte_capture starts zonte-index beside it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x "$here/build/bin/zonte_capture" ]; then
  exec "$here/build/bin/zonte_capture" "$@"
fi
# Until the desktop program exists: the index program against a small demo folder, answering a status request.
demo=$(mktemp -d)
mkdir -p "$demo/events" "$demo/index"
echo '{"jsonrpc":"2.0","id":1,"method":"status"}' | "$here/build/bin/zonte-index" --events "$demo/events" --index "$demo/index/meetings.sqlite"
