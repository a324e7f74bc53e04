// zonte-index on a slow disk: "--slow-reads MS" (first) makes every read from a database file that
// the program opens read-only (the reader's connection, the start-up check) take MS milliseconds
// longer, so that a read on a small index runs as long as one on a huge index or a slow network
// folder. Test build only; everything else is the program's own.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "index/args.h"
#include "index/protocol.h"

namespace {

// A file of the slow VFS: the real file's structure follows it in the same allocation.
struct SlowFile {
  sqlite3_file base;
  sqlite3_file* real;
  std::chrono::milliseconds per_read;
};

struct Slowness {
  sqlite3_vfs* real = nullptr;
  std::chrono::milliseconds per_read{0};
};
Slowness* slowness(sqlite3_vfs* vfs) { return static_cast<Slowness*>(vfs->pAppData); }

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<SlowFile*>(f)->real; }

int slow_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  std::this_thread::sleep_for(reinterpret_cast<SlowFile*>(f)->per_read);
  return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
}

const sqlite3_io_methods slow_methods = {
    3,
    [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); },
    slow_read,
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 n) { return real_of(f)->pMethods->xTruncate(real_of(f), n); },
    [](sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* n) { return real_of(f)->pMethods->xFileSize(real_of(f), n); },
    [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); },
    [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); },
    [](sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
    },
    [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
    [](sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
      return real_of(f)->pMethods->xFetch(real_of(f), o, n, out);
    },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); },
};

int slow_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* real = slowness(vfs)->real;
  auto* slow = reinterpret_cast<SlowFile*>(file);
  slow->real = reinterpret_cast<sqlite3_file*>(slow + 1);
  const bool read_only_index = (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_READONLY) != 0;
  slow->per_read = read_only_index ? slowness(vfs)->per_read : std::chrono::milliseconds(0);
  const int rc = real->xOpen(real, name, slow->real, flags, out_flags);
  // A failed open leaves no methods: SQLite then closes nothing.
  slow->base.pMethods = slow->real->pMethods != nullptr ? &slow_methods : nullptr;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> items(argv + 1, argv + argc);
  if (items.size() < 2 || items[0] != "--slow-reads") return 2;
  static Slowness state;
  state.per_read = std::chrono::milliseconds(std::atoi(std::string(items[1]).c_str()));
  items.erase(items.begin(), items.begin() + 2);
  auto args = zonte::index::parse_args(items);
  if (!args) return 2;

  state.real = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs vfs = *state.real;
  vfs.szOsFile = static_cast<int>(sizeof(SlowFile)) + state.real->szOsFile;
  vfs.zName = "zonte-slow-disk";
  vfs.pAppData = &state;
  vfs.xOpen = slow_open;
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) return 2;
  ::_exit(zonte::index::run_requests(*args, 0, 1, 2));
}
