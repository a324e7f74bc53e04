// Live text with two sides running against an in-process fake of the Azure realtime service over
// TLS on 127.0.0.1: the program's CPU per side per second of audio (the fake's own thread is
// subtracted), and the time from a parcel's arrival at ai_live_audio to its frame arriving at the
// service (median and max). Parcels come in real time, one per side every 100 ms. Prints
// figures; asserts nothing about time.
//
//   live_socket_bench [seconds]   (default 10)
#include "ai/live_intake.h"
#include "ai/live_session.h"
#include "ai/live_start.h"
#include "ai/testing/ai_rig.h"
#include "ai/testing/ws_fake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

namespace asio = boost::asio;
using namespace zonte;
using Clock = std::chrono::steady_clock;

// User plus system time of all threads in this process, the fake service's thread included, which
// is why main subtracts that share later.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Measures just the thread that calls it, so serve has to call it from the fake's own thread for
// the value to mean the fake's CPU.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Shared between serve, which writes on the fake's side, and main, which reads; both hold the
// mutex. The CPU value is a running total, so main needs a reading before and after the run.
struct Arrivals {
  std::mutex mutex;
  std::map<std::string, std::vector<Clock::time_point>> by_lang;  // append frames, in order
  double fake_cpu = 0;                                             // the fake thread's CPU so far
};

// Plays the service for one connection: accept, read the setup message, confirm it with
// session.updated, then log frames until the peer closes or reading ends.
asio::awaitable<void> serve(testing::WsPeer& peer, Arrivals& arrivals) {
  co_await peer.accept();
  auto setup = co_await peer.read_message();
  if (!setup) co_return;
  // The language in the setup message is the one thing that tells the two sides apart here. The
  // search expects the JSON without spaces, and a setup without "en" counts as "de".
  const std::string lang = setup->payload.find(R"("language":"en")") != std::string::npos ? "en" : "de";
  co_await peer.send_text(R"({"type":"session.updated","session":{"input_audio_sampling_rate":16000,)"
                          R"("input_audio_transcription":{"model":"mai-transcribe-2"},"turn_detection":null}})");
  while (auto frame = co_await peer.read_message()) {
    // Taken before the lock, so waiting for the mutex does not add to the measured latency.
    const auto now = Clock::now();
    if (frame->opcode == testing::WsPeer::Close) {
      co_await peer.send_close(0);
      break;
    }
    std::lock_guard lock(arrivals.mutex);
    if (frame->payload.find("input_audio_buffer.append") != std::string::npos) arrivals.by_lang[lang].push_back(now);
    arrivals.fake_cpu = thread_cpu_seconds();
  }
}

// Takes its own copy because it sorts. The position is cut down to a whole index: with 200 values,
// p = 0.99 gives 197.01 and so the value at index 197. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  testing::AiRig rig;
  if (!rig.certs.ok()) {
    std::fprintf(stderr, "live_socket_bench: the openssl tool did not make the test certificates\n");
    return 1;
  }
  rig.set_status(login::SignInStatus::signedIn);
  rig.write_setup(testing::azure_setup(R"(,"voiceLive":{"endpoint":"wss://)" + testing::kAzureHost +
                                       R"(/voice-live/realtime"})"));
  Arrivals arrivals;
  testing::WsFake fake(rig.certs, [&](testing::WsPeer& peer) { return serve(peer, arrivals); });
  auto tokens = testing::ScriptedTokens::make({testing::ScriptedTokens::ok("tok")});
  ai::LiveOptions options;
  options.tokens = tokens->source();
  options.net.tls = ai::live_tls_with_roots(rig.certs.ca_text());
  // Sends connections meant for the configured host to the in-process fake instead. The TLS roots
  // above come from the same certificates the fake was given.
  options.net.connect_to[testing::kAzureHost + ":443"] = fake.endpoint();

  // Blocks until the start has finished on the app's runtime. "you" goes with "en" and "them" with
  // "de", and the pushed map and serve depend on these same pairs.
  auto started = asio::co_spawn(rig.app->runtime(),
                                ai::ai_live_start(*rig.app,
                                                  nlohmann::json{{"legs", nlohmann::json::array(
                                                                              {{{"leg", "you"}, {"lang", "en"}},
                                                                               {{"leg", "them"}, {"lang", "de"}}})}},
                                                  std::move(options)),
                                asio::use_future)
                     .get();
  if (!started) {
    std::fprintf(stderr, "live_socket_bench: the start failed: %s\n", started.error().c_str());
    return 1;
  }

  std::string loud;
  // Builds 1,600 samples as 3,200 bytes, low byte first: 3000 is 0x0BB8 and is stored as B8 0B.
  // The cast to unsigned comes first so that the shift also gives the right high byte for negative
  // samples.
  for (int i = 0; i < 1600; ++i) {
    const std::int16_t s = i % 2 ? 3000 : -3000;
    loud += static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
    loud += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
  }
  const std::string quiet(3200, '\0');
  std::map<std::string, std::vector<Clock::time_point>> pushed;
  const int parcels = seconds * 10;
  // Read after the sessions have started, so connecting and the TLS handshakes before this point
  // stay out of the figure.
  const double cpu_before = process_cpu_seconds();
  double fake_before;
  {
    std::lock_guard lock(arrivals.mutex);
    fake_before = arrivals.fake_cpu;
  }
  const auto begin = Clock::now();
  // In each 30 parcels, 25 are loud and 5 quiet, which makes 2.5 s of speech and then a 0.5 s
  // pause.
  for (int i = 0; i < parcels; ++i) {
    // Each deadline counts from begin, not from the previous parcel, so delays do not add up:
    // parcel 30 is due at 3,000 ms however long the earlier calls took.
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(100 * i));
    // Speech with a pause now and then, so flushes go out too.
    const std::string& body = (i % 30) < 25 ? loud : quiet;
    // The time is noted before the call, so the latency includes the intake itself.
    pushed["en"].push_back(Clock::now());
    (void)ai::ai_live_audio(*rig.app, true, "you", body);
    pushed["de"].push_back(Clock::now());
    (void)ai::ai_live_audio(*rig.app, true, "them", body);
  }
  // Gives the last frames time to reach the fake before the readings are taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Read before the stop below, so closing the sessions is not charged to the audio.
  const double cpu_after = process_cpu_seconds();
  (void)asio::co_spawn(rig.app->runtime(), ai::ai_live_stop(*rig.app), asio::use_future).get();

  std::vector<double> latencies;
  double fake_cpu;
  {
    std::lock_guard lock(arrivals.mutex);
    fake_cpu = arrivals.fake_cpu;
    // The nth parcel of a side is paired with that side's nth append frame, which holds as long as
    // each parcel yields one frame, in order. The shorter list sets the number of pairs.
    for (auto& [lang, times] : pushed) {
      const auto& got = arrivals.by_lang[lang];
      for (std::size_t i = 0; i < std::min(times.size(), got.size()); ++i) {
        latencies.push_back(std::chrono::duration<double, std::milli>(got[i] - times[i]).count());
      }
    }
  }
  // The fake runs inside this process, so its share over the same span is taken off.
  const double program_cpu = (cpu_after - cpu_before) - (fake_cpu - fake_before);
  const double audio_seconds_per_side = parcels / 10.0;
  std::printf("live sockets, two sides, %d s of audio each (%d parcels per side)\n", seconds, parcels);
  std::printf("  frames at the service: %zu of %d\n", latencies.size(), 2 * parcels);
  std::printf("  program CPU: %.1f ms per side per second of audio (%.3f %% of one core per side)\n",
              1000.0 * program_cpu / (2 * audio_seconds_per_side), 100.0 * program_cpu / (2 * audio_seconds_per_side));
  std::printf("  parcel to frame at the service: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
  // Succeeds only if each parcel found a frame: 10 s means 100 parcels per side and 200 pairs.
  return latencies.size() == static_cast<std::size_t>(2 * parcels) ? 0 : 1;
}
