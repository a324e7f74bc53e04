// Meeting storage sync into the pinned Azurite blob service on loopback (HTTPS, OAuth check on):
// the time and throughput of the first sync of a meeting folder of the given size (two
// recordings, the audio flag on), the time of a second sync that finds nothing to send, and the
// peak resident memory of this process during each first sync. Prints figures; asserts nothing.
// Usage: blob_sync_bench [--mb 20,200]

#include "login/state.h"
#include "meeting_storage/commands.h"
#include "meeting_storage/storage_state.h"
#include "meeting_storage/testing/azurite.h"
#include "platform/core/fake_app.h"
#include "setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace ms = zonte::meeting_storage;
using Clock = std::chrono::steady_clock;

// Starts the coroutine on the app's runtime and blocks the calling thread until it has ended, so
// the timings below cover the whole task. An exception from the coroutine comes out of get(). Call
// it from outside the runtime: a runtime thread waiting here could be the one the task needs.
template <class T>
T run(zonte::App& app, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(app.runtime(), std::move(task), boost::asio::use_future).get();
}

// The field is matched as a line prefix, so pass it with its colon, as in "VmRSS:". atol skips the
// blanks after it and stops at the unit. The result is -1 when no line matches or the file can't
// be read.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The peak resident size starts again from the present one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void write_pattern(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  // Bits 13 to 20 of the product become the byte, which varies the block without a random
  // generator.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (std::uint64_t done = 0; done < bytes; done += block.size()) {
    block[0] = static_cast<char>(done >> 20);  // no two blocks alike
    // The last block is cut to what remains, so the file gets exactly the bytes asked for: 1.5 MiB
    // is one full block and one half.
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - done)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes_mb{20, 200};
  // Arguments are read as pairs of key and value; a last key without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--mb") {
      sizes_mb.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');) sizes_mb.push_back(std::stoull(item));
    }
  }

  ms::testing::Azurite azurite("acme");
  if (azurite.port() == 0) {
    std::fprintf(stderr, "blob_sync_bench: Azurite did not start\n%s\n", azurite.output().c_str());
    return 1;
  }
  const std::string token = ms::testing::storage_jwt(6 * 3600);

  zonte::FakeApp app;
  ms::StorageOptions options;
  options.upload.client = azurite.client_options();
  // The token is captured by copy because the callback moves into the storage state with the
  // options. It gives the same grant whatever its argument.
  options.upload.token = [token](bool) -> boost::asio::awaitable<std::expected<zonte::login::AccessGrant, ms::StorageTokenError>> {
    co_return zonte::login::AccessGrant{token, "ann@acme.test", 0};
  };
  app.states().manage(std::make_shared<zonte::login::LoginState>());
  app.states().manage(std::make_shared<zonte::setup::AiState>());
  // The options are moved away here, so the client below asks Azurite for its own.
  app.states().manage(std::make_shared<ms::StorageState>(std::move(options)));
  fs::create_directories(app.folders().app_config);
  // Account and container must match the Azurite account above and the container made below. The
  // temporary stream closes at the end of the statement, so the file is complete before a sync
  // reads it.
  std::ofstream(app.folders().app_config / "ai.json")
      << R"({"vendor":"azure","azure":{"endpoint":"https://acme.cognitiveservices.azure.com","scope":"https://cognitiveservices.azure.com/.default","region":"swedencentral"},"signIn":{},"meetingStorage":{"vendor":"azure","account":"acme","container":"meetings","audio":true}})";

  {
    zonte::http::Client client(app.runtime(), azurite.client_options());
    zonte::http::Request request;
    request.method = "PUT";
    // The container has to exist before the first sync; 201 is the service's answer for one newly
    // created.
    request.url = "https://" + azurite.host() + "/meetings?restype=container";
    request.headers = {{"Authorization", "Bearer " + token}, {"x-ms-version", "2021-12-02"}};
    auto made = run(app, client.send(std::move(request)));
    if (!made || made->status != 201) {
      std::fprintf(stderr, "blob_sync_bench: the container could not be made\n");
      return 1;
    }
  }

  std::printf("%8s %10s %10s %12s %14s %16s\n", "MB", "first s", "MB/s", "second ms", "peak RSS MiB", "RSS before MiB");
  int n = 0;
  for (std::uint64_t mb : sizes_mb) {
    // A new name for each size keeps a later first sync from meeting blobs sent for an earlier
    // one.
    const std::string name = "bench-" + std::to_string(++n);
    const fs::path folder = app.folders().documents / "Zonte" / "events" / name;
    fs::create_directories(folder);
    std::ofstream(folder / "meeting.json") << R"({"recordedBy":"zonte-open","startedAt":"2999-01-01T00:00:00Z"})";
    write_pattern(folder / "audio_source.mp3", mb * 1024 * 1024 / 2);
    // The second recording takes the rest, so both add up to the size asked for: 20 gives
    // 10,485,760 bytes each.
    write_pattern(folder / "audio_them.webm", mb * 1024 * 1024 - mb * 1024 * 1024 / 2);

    const long before = status_kib("VmRSS:");
    // Resetting after the files are written keeps that work, and earlier sizes, out of the peak.
    // The peak still includes memory already resident, which is why the size before is printed
    // beside it.
    reset_peak();
    const auto start = Clock::now();
    ms::SyncResult first = run(app, ms::sync_named_folder(app, name));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Read before the second sync, which could raise the mark.
    const long peak = status_kib("VmHWM:");
    const auto again = Clock::now();
    ms::SyncResult second = run(app, ms::sync_named_folder(app, name));
    const double second_ms = std::chrono::duration<double, std::milli>(Clock::now() - again).count();
    // Three uploads are meeting.json and the two recordings. Figures from any other outcome would
    // not be comparable, so the run stops.
    if (first.status != "synced" || first.uploaded != 3 || second.uploaded != 0) {
      std::fprintf(stderr, "blob_sync_bench: unexpected results %s %u / %s %u\n", first.status.c_str(), first.uploaded,
                   second.status.c_str(), second.uploaded);
      return 1;
    }
    std::printf("%8llu %10.2f %10.1f %12.1f %14.1f %16.1f\n", static_cast<unsigned long long>(mb), seconds,
                static_cast<double>(mb) / seconds, second_ms, peak / 1024.0, before / 1024.0);
    std::fflush(stdout);
    fs::remove_all(folder);
  }
  return 0;
}
