#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zonte (zonte_capture starts zonte-index beside it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x "$here/build/bin/zonte_capture" ]; then
  exec "$here/build/bin/zonte_capture" "$@"
fi
# Until the desktop program exists: the index program scans a small demo folder, then answers status and a search.
demo=$(mktemp -d)
mkdir -p "$demo/events" "$demo/index"
meeting="$demo/events/Demo-meeting_2026-01-05_100000"
mkdir -p "$meeting"
printf '{"name":"Demo meeting","startedAt":"2026-01-05T10:00:00Z","endedAt":"2026-01-05T10:30:00Z"}\n' >"$meeting/meeting.json"
printf '[10:00:05] Welcome to the demo meeting.\n[10:00:09] The index finds this line.\n' >"$meeting/transcript.txt"
# Answers come from the program's worker threads and it ends as soon as its input ends, so the
# input stays open for a moment after each request.
{
  echo '{"jsonrpc":"2.0","id":1,"method":"scan"}'; sleep 2
  echo '{"jsonrpc":"2.0","id":2,"method":"status"}'
  echo '{"jsonrpc":"2.0","id":3,"method":"search","params":{"q":"index"}}'; sleep 1
} | "$here/build/bin/zonte-index" --events "$demo/events" --index "$demo/index/meetings.sqlite"
rm -rf "$demo"
