// Figures for the system-sound capture against a private PulseAudio daemon with a 48 kHz null
// sink: CPU time of this process per second of captured sound, on both stream paths, and the
// latency from the sink playing a sound to its chunk arriving on the page's channel.
// Prints figures only; asserts nothing about time.

#include "capture-core/capture_test_support.h"
#include "capture-core/system_audio.h"
#include "capture-core/system_audio_pulse.h"
#include "platform/core/named_thread.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU time of the capture thread, found by its kernel name.
double capture_thread_cpu_seconds() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != zonte::kernel_thread_name(zonte::kCaptureThreadName)) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    schedstat >> ns;
    return ns / 1e9;
  }
  return 0;
}

// What 100 bare 10 ms sleeps cost the sleeping thread per second: the floor of any 10 ms poller.
double sleep_floor_ms() {
  timespec a{}, b{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(10ms);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  return (static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6) / 2.0;
}

// A page channel that notes when the first loud chunk arrives.
class TimingChannel : public zonte::PageChannel {
 public:
  bool send_json(const nlohmann::json&) override { return true; }
  bool send_bytes(std::string_view bytes) override {
    auto now = Clock::now();
    samples_ += bytes.size() / 2;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      auto v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
      if (std::abs(static_cast<int>(v)) > 300) {
        std::lock_guard lock(mutex_);
        if (!loud_at_) loud_at_ = now;
        break;
      }
    }
    return true;
  }
  size_t samples() const { return samples_.load(); }
  std::optional<Clock::time_point> take_loud() {
    std::lock_guard lock(mutex_);
    return std::exchange(loud_at_, std::nullopt);
  }

 private:
  std::atomic<size_t> samples_{0};
  std::mutex mutex_;
  std::optional<Clock::time_point> loud_at_;
};

void cpu_figure(zonte::test::PulseTestDaemon& daemon, bool force_resample, int seconds) {
  zonte::FakeApp app;
  zonte::SystemAudioState state;
  zonte::CaptureOptions options;
  options.server = daemon.server();
  options.force_resample = force_resample;
  auto channel = std::make_shared<TimingChannel>();
  auto player = daemon.play(daemon.make_tone(440, 0.5, 16, 48000), "bench");
  zonte::meeting_system_connect(app, state, channel, options);
  // A null sink keeps rendering its long idle blocks for up to two seconds before it follows the
  // recording's 10 ms latency; measure the steady state after that.
  std::this_thread::sleep_for(3s);
  size_t samples0 = channel->samples();
  double cpu0 = cpu_seconds();
  double thread0 = capture_thread_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu = cpu_seconds() - cpu0;
  double thread_cpu = capture_thread_cpu_seconds() - thread0;
  double audio = static_cast<double>(channel->samples() - samples0) / zonte::kSystemPcmRate;
  zonte::meeting_system_disconnect(state);
  zonte::join_last_capture_thread();
  daemon.stop_player(player);
  if (audio <= 0) {
    std::printf("path %-11s: no sound arrived in %d s\n", force_resample ? "resample" : "autoconvert", seconds);
    return;
  }
  std::printf("path %-11s: %.2f s of sound in %d s; CPU per second of sound: capture thread %.2f ms, whole process %.2f ms\n",
              force_resample ? "resample" : "autoconvert", audio, seconds, thread_cpu * 1000.0 / audio, cpu * 1000.0 / audio);
}

void latency_figure(zonte::test::PulseTestDaemon& daemon, int clicks) {
  zonte::FakeApp app;
  zonte::SystemAudioState state;
  zonte::CaptureOptions options;
  options.server = daemon.server();
  auto channel = std::make_shared<TimingChannel>();
  zonte::meeting_system_connect(app, state, channel, options);

  pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* playback = pa_simple_new(daemon.server().c_str(), "bench", PA_STREAM_PLAYBACK, "bench", "clicks",
                                      &spec, nullptr, &attr, &error);
  if (playback == nullptr) {
    std::printf("latency: no playback stream: %s\n", pa_strerror(error));
    return;
  }
  std::vector<int16_t> silence(480, 0);  // 10 ms
  std::vector<int16_t> loud(480, 16000);
  std::vector<double> latencies;
  std::this_thread::sleep_for(3s);
  channel->take_loud();
  for (int round = 0; round < clicks; ++round) {
    for (int i = 0; i < 20; ++i) pa_simple_write(playback, silence.data(), silence.size() * 2, &error);
    channel->take_loud();
    pa_usec_t queued = pa_simple_get_latency(playback, &error);
    auto written = Clock::now();
    pa_simple_write(playback, loud.data(), loud.size() * 2, &error);
    // When the sink plays the loud block: after what is already queued for playback.
    auto played = written + std::chrono::microseconds(queued);
    for (int i = 0; i < 20; ++i) pa_simple_write(playback, silence.data(), silence.size() * 2, &error);
    std::this_thread::sleep_for(100ms);
    if (auto arrived = channel->take_loud()) {
      latencies.push_back(std::chrono::duration<double, std::milli>(*arrived - played).count());
    }
  }
  pa_simple_free(playback);
  zonte::meeting_system_disconnect(state);
  zonte::join_last_capture_thread();
  if (latencies.empty()) {
    std::printf("latency: no loud chunk arrived\n");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("sink -> page channel latency over %zu clicks: median %.1f ms, min %.1f ms, max %.1f ms\n",
              latencies.size(), latencies[latencies.size() / 2], latencies.front(), latencies.back());
}

}  // namespace

int main(int argc, char** argv) {
  // --seconds: sound measured per stream path (10); --clicks: latency samples (30).
  int seconds = 10;
  int clicks = 30;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
    if ((key != "--seconds" && key != "--clicks") || value <= 0) {
      std::fprintf(stderr, "usage: system_audio_bench [--seconds 10] [--clicks 30]\n");
      return 2;
    }
    (key == "--seconds" ? seconds : clicks) = value;
  }
  zonte::TempHome home;
  auto daemon = zonte::test::PulseTestDaemon::start();
  if (!daemon) {
    std::printf("system_audio_bench: %s\n", daemon.error().c_str());
    return 1;
  }
  (*daemon)->load_null_sink("bench", "Bench", {"rate=48000", "format=s16le", "channels=2"});
  (*daemon)->set_default_sink("bench");
  std::printf("floor: a thread that only sleeps 10 ms at a time uses %.2f ms of CPU per second here\n", sleep_floor_ms());
  cpu_figure(**daemon, false, seconds);
  cpu_figure(**daemon, true, seconds);
  latency_figure(**daemon, clicks);
  return 0;
}
