// How long a page's small file write takes while long blocking waits are in flight: eight
// blocking jobs of 2 s each and a real zonte-index scan of a large corpus (300 meetings, 10 MB of
// text; waited for on the blocking pool, as the index commands do), then 5-byte writes through
// the fs plug-in, timed from the call to its answer. Run once with a pool capped at 4 threads
// (the old fixed pool) and once with the program's growing pool; then the pool's threads after
// it has idled. Prints figures; asserts nothing.
//
//   blocking_write_bench [--meetings 300] [--waits 8] [--wait-ms 2000] [--writes 20]
#include "apps/capture/index/commands.h"
#include "apps/capture/index/setup.h"
#include "apps/capture/lib/plugins.h"
#include "bench/scan_corpus.h"
#include "platform/core/fake_app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

struct Settings {
  std::uint64_t meetings = 300;
  int waits = 8;
  int wait_ms = 2000;
  int writes = 20;
};

fs::path own_folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? fs::path(std::string(path, static_cast<std::size_t>(n))).parent_path() : fs::current_path();
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// One write through the fs plug-in, as the page's raw-body call reaches it; the time to its answer.
double timed_write(const std::function<void(const zonte::webview::Invocation&)>& plugins, int n) {
  zonte::webview::RawBody body;
  body.bytes = "hello";
  body.headers = {{"path", "Zonte%2Fbench-" + std::to_string(n) + ".txt"}, {"options", R"({"baseDir":"document"})"}};
  auto answered = std::make_shared<std::promise<bool>>();
  auto future = answered->get_future();
  const auto start = Clock::now();
  plugins(zonte::webview::Invocation(
      "plugin:fs|write_text_file", json::object(), "main", std::move(body),
      [answered](zonte::webview::Reply reply) { answered->set_value(reply.kind == zonte::webview::Reply::Kind::ok); },
      nullptr));
  const bool ok = future.get();
  const double ms = ms_since(start);
  if (!ok) std::printf("  write %d failed\n", n);
  return ms;
}

void run(const Settings& settings, unsigned cap) {
  zonte::FakeApp app(zonte::FakeApp::Options{.blocking_threads = cap, .blocking_idle = 2s});
  const fs::path events = app.folders().documents / "Zonte" / "events";
  const auto corpus = zonte::bench::write_scan_corpus(events, 0, settings.meetings);
  fs::create_directories(app.folders().program_dir);
  fs::create_symlink(own_folder() / "zonte-index", app.folders().program_dir / "zonte-index");
  app.states().manage(std::make_shared<zonte::index::IndexState>());
  zonte::index::IndexSetupOptions quiet;
  quiet.log_sink = [](std::string_view) {};
  zonte::index::setup_index(app, std::move(quiet));
  // Let the program come up and answer before the scan starts.
  auto status = boost::asio::co_spawn(app.runtime(), zonte::index::index_status(app, "main"), boost::asio::use_future);
  status.wait_for(20s);

  std::atomic<bool> scanning{true};
  const auto scan_start = Clock::now();
  auto scan = boost::asio::co_spawn(app.runtime(), zonte::index::index_scan(app, "main"), boost::asio::use_future);
  std::thread watch([&] {
    scan.wait();
    scanning = false;
  });
  std::atomic<int> waits_done{0};
  for (int i = 0; i < settings.waits; ++i) {
    boost::asio::post(app.blocking(), [&, ms = settings.wait_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ++waits_done;
    });
  }
  std::this_thread::sleep_for(50ms);

  auto plugins = zonte::capture::plugin_handler(app, zonte::capture::PluginOptions{"bench"});
  std::vector<double> latencies;
  int during_waits = 0, during_scan = 0;
  for (int n = 0; n < settings.writes; ++n) {
    const bool waits_in_flight = waits_done == 0;
    const bool scan_in_flight = scanning.load();
    latencies.push_back(timed_write(plugins, n));
    if (waits_in_flight && waits_done == 0) ++during_waits;
    if (scan_in_flight && scanning.load()) ++during_scan;
  }
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  std::printf("pool cap %2u: %llu meetings (%.1f MB text), %d waits of %d ms in flight\n", cap,
              static_cast<unsigned long long>(corpus.folders), static_cast<double>(corpus.text_bytes) / 1e6,
              settings.waits, settings.wait_ms);
  std::printf("  write latency ms: first %.2f, median %.2f, max %.2f (%d writes; %d done while every wait was in "
              "flight, %d while the scan ran)\n",
              latencies.front(), sorted[sorted.size() / 2], sorted.back(), settings.writes, during_waits, during_scan);

  watch.join();
  std::printf("  scan took %.0f ms; pool threads at its end: %zu (peak %zu)\n", ms_since(scan_start),
              app.blocking().counts().threads, app.blocking().counts().peak);
  while (waits_done < settings.waits) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(2500ms);
  std::printf("  pool threads 2.5 s after the last job (idle time-out 2 s): %zu\n", app.blocking().counts().threads);
  zonte::index::stop_index_service(app);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--meetings") settings.meetings = std::strtoull(value, nullptr, 10);
    if (key == "--waits") settings.waits = std::atoi(value);
    if (key == "--wait-ms") settings.wait_ms = std::atoi(value);
    if (key == "--writes") settings.writes = std::max(1, std::atoi(value));
  }
  run(settings, 4);
  run(settings, 64);
  return 0;
}
