#pragma once
// A zonte-index child for the benchmarks: started from beside the bench program, with requests
// that either give their answer or stop the bench with a clear message (a bench that takes a
// dead child's silence for an answer prints figures of nothing).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "index/test_child.h"

namespace zonte::bench {

[[noreturn]] inline void bench_failure(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "bench failed: %s\n", message.c_str());
  std::exit(1);
}

// Stops the bench at once when zonte-index is not where it will be looked for.
inline void require_index_program() {
  const auto program = zonte::index::testing::program_path();
  if (::access(program.c_str(), X_OK) != 0) {
    bench_failure("cannot start zonte-index: " + program.string() +
                  " is missing or not executable (build the zonte-index target; the bench "
                  "looks beside itself, or in ZONTE_BIN_DIR when that is set)");
  }
}

class IndexChild {
 public:
  IndexChild(const std::filesystem::path& events, const std::filesystem::path& index)
      : child_({"--events", events.string(), "--index", index.string()}) {
    if (!child_.started()) {
      bench_failure("cannot start " + zonte::index::testing::program_path().string());
    }
  }

  // The answer's "result"; anything else (an error answer, no answer, an exit) ends the bench.
  nlohmann::json call(const std::string& method, const nlohmann::json& params,
                      int timeout_ms = 3'600'000) {
    const nlohmann::json request = {
        {"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    if (!child_.send(request.dump())) gone(method);
    for (;;) {
      auto line = child_.out_line(timeout_ms);
      if (!line) gone(method);
      nlohmann::json answer = nlohmann::json::parse(*line, nullptr, false);
      if (!answer.is_object() || !answer.contains("id") || answer["id"] != id_) continue;
      if (!answer.contains("result")) {
        bench_failure("zonte-index answered " + method + " " + params.dump() + " with " +
                      answer.dump());
      }
      return std::move(answer["result"]);
    }
  }

  pid_t pid() const { return child_.pid(); }
  long peak_rss_kib() const { return zonte::index::testing::peak_rss_kib(child_.pid()); }

  void stop() {
    child_.close_input();
    child_.wait_exit();
  }

 private:
  [[noreturn]] void gone(const std::string& method) {
    child_.close_input();
    const int code = child_.wait_exit(2000);
    std::string err = code >= 0 ? child_.rest_of_err() : std::string();
    if (err.size() > 2000) err = err.substr(err.size() - 2000);
    bench_failure("zonte-index gave no answer to " + method +
                  (code >= 0 ? " (it exited with code " + std::to_string(code) + ")"
                             : " (time-out)") +
                  "; its standard error:\n" + err);
  }

  zonte::index::testing::Child child_;
  std::int64_t id_ = 0;
};

}  // namespace zonte::bench
