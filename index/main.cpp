// zonte-index: the meeting index, answering JSON-RPC on its standard streams.
#include <csignal>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "index/args.h"
#include "index/protocol.h"

int main(int argc, char** argv) {
  // A closed pipe must end a write with an error, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string_view> items(argv + 1, argv + argc);
  auto args = zonte::index::parse_args(items);
  if (!args) {
    std::string_view line = zonte::index::usage_line;
    [[maybe_unused]] auto written = ::write(2, line.data(), line.size());
    return 2;
  }
  int code = zonte::index::run_requests(*args);
  // The worker threads are detached and may still be running: end at once, without running
  // destructors under their feet. Every line was written with write(2), so nothing is buffered.
  ::_exit(code);
}
