// zonte-index with its start-up quick check held, so a test can ask the program while the check
// has not finished: "--hold-check FILE" (first) makes the check thread wait until FILE exists
// before it opens the file; "--hold-check-inside FILE" instead lets the check open the file and
// start, then wait there, and writes "check-hold: check ended" on standard error once the check
// has acted on its finding. Test build only; everything else is the program's own.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "index/args.h"
#include "index/protocol.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> items(argv + 1, argv + argc);
  if (items.size() < 2 || (items[0] != "--hold-check" && items[0] != "--hold-check-inside")) return 2;
  const bool inside = items[0] == "--hold-check-inside";
  const std::filesystem::path release(items[1]);
  items.erase(items.begin(), items.begin() + 2);
  auto args = zonte::index::parse_args(items);
  if (!args) return 2;
  // A test hook: the test's file is the only signal it has.
  auto hold = [release] {
    while (!std::filesystem::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  zonte::index::RunHooks hooks;
  if (inside) {
    hooks.check.inside = hold;
    hooks.check.after = [] {
      constexpr std::string_view line = "check-hold: check ended\n";
      (void)!::write(2, line.data(), line.size());
    };
  } else {
    hooks.check.before = hold;
  }
  ::_exit(zonte::index::run_requests(*args, 0, 1, 2, hooks));
}
