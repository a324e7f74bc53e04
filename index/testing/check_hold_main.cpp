// zonte-index with its start-up quick check held: "--hold-check FILE" (first) makes the check
// thread wait until FILE exists before it checks, so a test can ask the program while the check
// has not finished. Test build only; everything else is the program's own.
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
  if (items.size() < 2 || items[0] != "--hold-check") return 2;
  const std::filesystem::path release(items[1]);
  items.erase(items.begin(), items.begin() + 2);
  auto args = zonte::index::parse_args(items);
  if (!args) return 2;
  zonte::index::RunHooks hooks;
  hooks.before_check = [release] {
    // A test hook: the test's file is the only signal it has.
    while (!std::filesystem::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  ::_exit(zonte::index::run_requests(*args, 0, 1, 2, hooks));
}
