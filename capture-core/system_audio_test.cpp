// The capture against a real PulseAudio daemon that each test starts for itself, with null
// sinks whose monitors carry exactly the tones the test plays into them.

#include "capture-core/capture_test_support.h"
#include "capture-core/system_audio.h"
#include "capture-core/system_audio_pulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace zonte {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::PulseTestDaemon;
using test::RecordingChannel;

class SystemAudioCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Our own client must not leave a cookie in the real home folder.
    home.emplace();
    auto started = PulseTestDaemon::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    daemon = std::move(*started);
    app = std::make_unique<FakeApp>();
    app->states().manage(std::make_shared<SystemAudioState>());
    options.server = daemon->server();
  }

  void TearDown() override {
    if (app) {
      meeting_system_disconnect(state());
      join_last_capture_thread();
    }
    app.reset();
    daemon.reset();
    home.reset();
  }

  SystemAudioState& state() { return app->state<SystemAudioState>(); }

  std::shared_ptr<RecordingChannel> connect() {
    auto channel = std::make_shared<RecordingChannel>();
    EXPECT_EQ(meeting_system_connect(*app, state(), channel, options), nullptr);
    return channel;
  }

  std::vector<json> statuses_of(const std::string& event) {
    std::vector<json> out;
    for (auto& s : test::system_statuses(*app)) {
      if (s["event"] == event) out.push_back(s);
    }
    return out;
  }

  // Waits until the channel holds `more` chunks beyond what it has now; answers those chunks.
  std::vector<std::string> collect(RecordingChannel& channel, size_t more) {
    size_t from = channel.count();
    EXPECT_TRUE(channel.wait_for_count(from + more, 10s));
    auto all = channel.messages();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }

  std::optional<TempHome> home;
  std::unique_ptr<PulseTestDaemon> daemon;
  std::unique_ptr<FakeApp> app;
  CaptureOptions options;
};

// Zero crossings per second of a steady tone are twice its frequency.
double frequency_of(const std::vector<int16_t>& samples) {
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  return static_cast<double>(crossings) / 2.0 / (static_cast<double>(samples.size()) / kSystemPcmRate);
}

// The samples of a played tone as the page receives them, from its first loud sample on: `count`
// of them after a tenth of a second to settle. Neither a number of chunks nor a time says where a
// tone is: a player starts late on a busy machine, and a capture thread that comes late sends
// fewer, longer chunks, so a count of chunks can reach past the tone's end.
std::vector<int16_t> tone_samples(const RecordingChannel& channel, size_t count, int level = 100) {
  const size_t settle = kSystemPcmRate / 10;
  std::vector<int16_t> tone;
  size_t next = 0;
  while (tone.size() < settle + count) {
    if (!channel.wait_for_count(next + 1, 10s)) {
      ADD_FAILURE() << "the tone stopped arriving after " << tone.size() << " samples";
      break;
    }
    auto chunks = channel.messages_from(next);
    next += chunks.size();
    for (int16_t s : test::samples_of(chunks)) {
      if (tone.empty() && std::abs(static_cast<int>(s)) < level) continue;
      tone.push_back(s);
    }
  }
  tone.erase(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(std::min(settle, tone.size())));
  tone.resize(std::min(tone.size(), count));
  return tone;
}

// The events of the statuses but "stats": those come every 5 s of capture, so on a slow machine
// anywhere in a sequence.
std::vector<std::string> events_but_stats(const FakeApp& app) {
  auto events = test::status_events(app);
  std::erase(events, "stats");
  return events;
}

bool has_thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) return true;
  }
  return false;
}

class SystemAudioTone : public SystemAudioCapture, public ::testing::WithParamInterface<bool> {};

// A 440 Hz tone at half scale, played into a 44.1 kHz sink, reaches the page as 24 kHz mono
// chunks at 1/24 of its level, on the server-converted path and on the one resampled here.
TEST_P(SystemAudioTone, ToneArrivesAsSpecifiedChunks) {
  const bool force_resample = GetParam();
  options.force_resample = force_resample;
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A", {"rate=44100", "format=s16le", "channels=2"}), 0);
  daemon->set_default_sink("zonte_a");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  auto started = statuses_of("started").at(0);
  EXPECT_EQ(started["device"], "Zonte_A");
  EXPECT_EQ(started["path"], force_resample ? "resample" : "autoconvert");
  EXPECT_EQ(started["mixFormat"].dump(), R"({"bits":16,"channels":2,"float":false,"rate":44100})");
  // The payload is a JSON string holding the compact object text.
  auto raw = app->emits_named("meeting:system_status").at(0);
  ASSERT_TRUE(raw.payload.is_string());
  EXPECT_EQ(raw.payload.get<std::string>(), started.dump());
  EXPECT_FALSE(raw.target.window.has_value());
  EXPECT_TRUE(has_thread_named("system-audio-wi"));  // the 15 bytes the kernel keeps

  daemon->play(daemon->make_tone(440, 0.5, 6, 44100), "zonte_a");
  auto tone = tone_samples(*channel, kSystemPcmRate * 3 / 2);
  int peak = 0;
  for (int16_t s : tone) peak = std::max(peak, std::abs(static_cast<int>(s)));
  // 0.5 full scale * 32767 / 24 = 682.6, truncated; interpolation only ever lowers a peak.
  EXPECT_LE(peak, 683);
  EXPECT_GE(peak, 660);
  EXPECT_NEAR(frequency_of(tone), 440.0, 5.0);

  // Two seconds' worth of chunks, each one poll cycle's sound.
  auto begin = std::chrono::steady_clock::now();
  auto chunks = collect(*channel, 200);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  for (const auto& c : chunks) {
    ASSERT_FALSE(c.empty());
    ASSERT_EQ(c.size() % 2, 0u);
  }
  double rate = static_cast<double>(test::samples_of(chunks).size()) / seconds;
  EXPECT_NEAR(rate, 24000.0, 24000.0 * 0.15) << "over " << seconds << " s";
  // A cycle sleeps 10 ms, so chunks come at most 100 a second (the channel's 32 places may pass
  // on a backlog at once); a loaded machine makes cycles, and so chunks, longer.
  EXPECT_LE(static_cast<double>(chunks.size()), seconds * 100.0 + 33.0) << "over " << seconds << " s";

  meeting_system_disconnect(state());
  ASSERT_TRUE(test::wait_for_status(*app, "stopped", 1, 5s));
  join_last_capture_thread();
  EXPECT_EQ(test::status_events(*app).back(), "stopped");
}

INSTANTIATE_TEST_SUITE_P(Paths, SystemAudioTone, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Resample" : "Autoconvert"; });

TEST_F(SystemAudioCapture, FloatSinkAt48kHzIsResampledHere) {
  options.force_resample = true;
  ASSERT_GE(daemon->load_null_sink("zonte_f", "Zonte_F", {"rate=48000", "format=float32le", "channels=2"}), 0);
  daemon->set_default_sink("zonte_f");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  EXPECT_EQ(statuses_of("started").at(0)["mixFormat"].dump(), R"({"bits":32,"channels":2,"float":true,"rate":48000})");
  daemon->play(daemon->make_tone(1000, 0.25, 5, 48000), "zonte_f");
  EXPECT_NEAR(frequency_of(tone_samples(*channel, kSystemPcmRate * 3 / 2)), 1000.0, 10.0);
}

// A capture thread that comes late (a busy machine) still passes on every sample: the tone keeps
// its length and its pitch.
TEST_F(SystemAudioCapture, LateCaptureThreadLosesNoSound) {
  options.force_resample = true;
  options.poll_interval = 300ms;
  ASSERT_GE(daemon->load_null_sink("zonte_f", "Zonte_F", {"rate=48000", "format=float32le", "channels=2"}), 0);
  daemon->set_default_sink("zonte_f");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  // One second of tone, then the silence of the idle sink.
  daemon->play(daemon->make_tone(1000, 0.25, 1, 48000), "zonte_f");
  auto heard = tone_samples(*channel, kSystemPcmRate * 3 / 2);
  size_t last_loud = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (std::abs(static_cast<int>(heard[i])) >= 100) last_loud = i;
  }
  // The tone less the tenth of a second that tone_samples lets settle, within 20 ms: the player's
  // stream may end short of its last fragment, with a thread on time as well.
  EXPECT_NEAR(static_cast<double>(last_loud + 1), kSystemPcmRate * 0.9, kSystemPcmRate * 0.02);
  std::vector<int16_t> steady(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(std::min(last_loud, heard.size())));
  EXPECT_NEAR(frequency_of(steady), 1000.0, 10.0);
}

TEST_F(SystemAudioCapture, UnsupportedMixFormatOnTheResamplePathIsOneFormatError) {
  options.force_resample = true;
  ASSERT_GE(daemon->load_null_sink("zonte_24", "Zonte_24", {"rate=48000", "format=s24le", "channels=2"}), 0);
  daemon->set_default_sink("zonte_24");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "error", 1, 10s));
  join_last_capture_thread();
  auto statuses = test::system_statuses(*app);
  ASSERT_EQ(statuses.size(), 1u) << statuses.back().dump();
  EXPECT_EQ(statuses[0]["reason"], "format");
  std::string detail = statuses[0]["detail"];
  EXPECT_EQ(detail.rfind(R"(unsupported mix format: {"bits":24,"channels":2,"float":false,"rate":48000} (autoconvert refused: )", 0), 0u) << detail;
  EXPECT_EQ(detail.back(), ')');
  EXPECT_EQ(channel->count(), 0u);
}

// Every capture that cannot open tells the page so before its thread ends, and a later connect
// starts afresh.
TEST_F(SystemAudioCapture, OpenFailuresAreReportedAndTheNextConnectWorks) {
  auto channel = connect();  // the daemon has no sink at all yet
  ASSERT_TRUE(test::wait_for_status(*app, "error", 1, 10s));
  join_last_capture_thread();
  auto first = statuses_of("error").at(0);
  EXPECT_EQ(first["reason"], "default-device");
  EXPECT_EQ(first["detail"], "no default output device");

  CaptureOptions good = options;
  options.server = "unix:" + (daemon->dir() / "no-such-socket").string();
  connect();
  ASSERT_TRUE(test::wait_for_status(*app, "error", 2, 10s));
  join_last_capture_thread();
  EXPECT_EQ(statuses_of("error").at(1)["reason"], "enumerator");
  EXPECT_FALSE(statuses_of("error").at(1)["detail"].get<std::string>().empty());

  options = good;
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A"), 0);
  auto working = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  EXPECT_TRUE(working->wait_for_count(10, 5s));
  EXPECT_EQ(meeting_system_disconnect(state()), nullptr);
  ASSERT_TRUE(test::wait_for_status(*app, "stopped", 1, 5s));
  EXPECT_EQ(events_but_stats(*app),
            (std::vector<std::string>{"error", "error", "started", "stopped"}));
}

TEST_F(SystemAudioCapture, DefaultSinkChangeReopensOnTheNewSink) {
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A"), 0);
  ASSERT_GE(daemon->load_null_sink("zonte_b", "Zonte_B", {"rate=48000"}), 0);
  daemon->set_default_sink("zonte_a");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  daemon->set_default_sink("zonte_b");
  ASSERT_TRUE(test::wait_for_status(*app, "started", 2, 5s));  // seen within about 2 s
  EXPECT_EQ(events_but_stats(*app), (std::vector<std::string>{"started", "device_change", "started"}));
  auto change = statuses_of("device_change").at(0);
  EXPECT_EQ(change.dump(), R"({"event":"device_change","from":"Zonte_A","to":"Zonte_B"})");
  EXPECT_EQ(statuses_of("started").at(1)["device"], "Zonte_B");

  daemon->play(daemon->make_tone(440, 0.5, 5, 48000), "zonte_b");
  EXPECT_NEAR(frequency_of(tone_samples(*channel, kSystemPcmRate)), 440.0, 8.0);
}

// With PA_STREAM_DONT_MOVE a vanished sink fails the recording instead of moving it: a read
// error, a reopen on the new default, and a second failure within 10 s ends the capture.
TEST_F(SystemAudioCapture, VanishedSinkIsAReadErrorThenAReopen) {
  int a = daemon->load_null_sink("zonte_a", "Zonte_A");
  int b = daemon->load_null_sink("zonte_b", "Zonte_B");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  daemon->set_default_sink("zonte_a");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  daemon->unload_module(a);
  ASSERT_TRUE(test::wait_for_status(*app, "started", 2, 5s));
  auto events = events_but_stats(*app);
  ASSERT_EQ(events, (std::vector<std::string>{"started", "error", "started"}));
  EXPECT_EQ(statuses_of("error").at(0)["reason"], "read");
  EXPECT_EQ(statuses_of("started").at(1)["device"], "Zonte_B");
  size_t before = channel->count();
  EXPECT_TRUE(channel->wait_for_count(before + 20, 5s));  // chunks flow again

  daemon->unload_module(b);
  ASSERT_TRUE(test::wait_for_status(*app, "error", 2, 5s));
  join_last_capture_thread();  // the thread ends by itself
  EXPECT_EQ(events_but_stats(*app), (std::vector<std::string>{"started", "error", "started", "error"}));
  EXPECT_EQ(statuses_of("error").at(1)["reason"], "read");
  // The forwarding task passed on what was queued and ended; a disconnect is still fine.
  EXPECT_EQ(meeting_system_disconnect(state()), nullptr);
}

// A sound server that dies leaves the page told so: the read error, then the failed reopen.
TEST_F(SystemAudioCapture, DeadSoundServerEndsTheCaptureWithErrors) {
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A"), 0);
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  daemon->kill_server();
  ASSERT_TRUE(test::wait_for_status(*app, "error", 2, 10s));
  join_last_capture_thread();
  EXPECT_EQ(events_but_stats(*app), (std::vector<std::string>{"started", "error", "error"}));
  EXPECT_EQ(statuses_of("error").at(0)["reason"], "read");
  EXPECT_EQ(statuses_of("error").at(1)["reason"], "enumerator");
}

// A clock for the capture loop that moves only when the test moves it.
class ManualClock {
 public:
  std::function<std::chrono::steady_clock::time_point()> now() const {
    return [ms = ms_] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms->load())); };
  }
  void advance(std::chrono::milliseconds by) { ms_->fetch_add(by.count()); }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> ms_ = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
};

// Waits until the capture sent a chunk after a status that was seen when the channel held
// `count`: up to a full queue and one chunk in the page's send may be older.
void wait_for_a_later_chunk(const RecordingChannel& channel, size_t count) {
  ASSERT_TRUE(channel.wait_for_count(count + kChunkChannelCapacity + 2, 10s));
}

// A read error reopens the device unless the last reopen after one was less than 10 whole
// seconds ago: 10 s later it reopens again, 9.999 s later the capture ends without "stopped".
// The loop's clock moves only when the test moves it, so the device check runs only then, and
// the test lets it pass before it takes the sink away.
TEST_F(SystemAudioCapture, AReadErrorTenSecondsAfterTheLastReopenReopensAgain) {
  ManualClock clock;
  options.now = clock.now();
  std::map<std::string, int> modules;
  for (const char* name : {"A", "B", "C", "D"}) {
    modules[std::string("Zonte_") + name] = daemon->load_null_sink(std::string("zonte_") + name, std::string("Zonte_") + name);
    ASSERT_GE(modules[std::string("Zonte_") + name], 0);
  }
  daemon->set_default_sink("zonte_A");
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  // Takes away the sink being captured; the server makes another one the default.
  auto vanish = [&] { daemon->unload_module(modules.at(statuses_of("started").back()["device"].get<std::string>())); };
  // Moves the clock on by `by` and waits until the cycle that then sends "stats" and checks the
  // default sink is over.
  size_t moves = 0;
  auto advance = [&](std::chrono::milliseconds by) {
    clock.advance(by);
    ASSERT_TRUE(test::wait_for_status(*app, "stats", ++moves, 10s));
    wait_for_a_later_chunk(*channel, channel->count());
  };

  vanish();  // the first read error always reopens
  ASSERT_TRUE(test::wait_for_status(*app, "started", 2, 10s));
  wait_for_a_later_chunk(*channel, channel->count());

  advance(10s);
  vanish();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 3, 10s));
  wait_for_a_later_chunk(*channel, channel->count());

  advance(9999ms);
  vanish();
  ASSERT_TRUE(test::wait_for_status(*app, "error", 3, 10s));
  // A reopen would now wait 500 ms for the token and say "stopped", or open the last sink; an
  // ended capture says nothing more.
  meeting_system_disconnect(state());
  join_last_capture_thread();
  EXPECT_EQ(events_but_stats(*app),
            (std::vector<std::string>{"started", "error", "started", "error", "started", "error"}));
  for (const auto& error : statuses_of("error")) EXPECT_EQ(error["reason"], "read");
}

// A failure inside the capture code ends the thread with the "panic" status, and nothing after it.
TEST_F(SystemAudioCapture, AFailureInsideTheCaptureIsThePanicStatus) {
  options.now = []() -> std::chrono::steady_clock::time_point { throw std::runtime_error("the clock failed"); };
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A"), 0);
  auto channel = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "error", 1, 10s));
  join_last_capture_thread();
  EXPECT_EQ(events_but_stats(*app), (std::vector<std::string>{"started", "error"}));
  EXPECT_EQ(app->emits_named("meeting:system_status").back().payload, R"({"event":"error","reason":"panic"})");
}

// A page that stops taking chunks costs dropped chunks, never a stalled capture.
TEST_F(SystemAudioCapture, StalledPageDropsChunksAndStatsSayHowMany) {
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A"), 0);
  auto channel = std::make_shared<RecordingChannel>();
  channel->hold();
  meeting_system_connect(*app, state(), channel, options);
  ASSERT_TRUE(test::wait_for_status(*app, "stats", 1, 10s));
  auto stats = statuses_of("stats").at(0);
  // One chunk is held in the page's send and 32 wait in the queue (each at most the 100 ms the
  // server buffers); every later one is dropped.
  EXPECT_LE(stats["framesSent"].get<uint64_t>(), 33u * 2400u);
  EXPECT_GT(stats["chunksDropped"].get<uint64_t>(), 50u);  // about 470 on an idle machine
  EXPECT_GT(stats["packets"].get<uint64_t>(), 0u);
  EXPECT_EQ(stats["rawPeak"], 0.0);  // the null sink plays silence
  EXPECT_EQ(stats["outPeak"], 0.0);
  for (const char* key : {"silentPackets", "discontinuities", "emptyPolls", "rawRms"}) EXPECT_TRUE(stats.contains(key)) << key;
  // Still stalled: the next five seconds accept nothing and drop every chunk.
  ASSERT_TRUE(test::wait_for_status(*app, "stats", 2, 10s));
  auto stalled = statuses_of("stats").at(1);
  EXPECT_EQ(stalled["framesSent"], 0u);
  EXPECT_GT(stalled["chunksDropped"].get<uint64_t>(), 50u);
  size_t before = channel->count();
  channel->release();
  EXPECT_TRUE(channel->wait_for_count(before + 100, 5s));
}

TEST_F(SystemAudioCapture, SecondConnectReplacesTheFirst) {
  ASSERT_GE(daemon->load_null_sink("zonte_a", "Zonte_A"), 0);
  auto first = connect();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 1, 10s));
  ASSERT_TRUE(first->wait_for_count(10, 5s));
  auto second = connect();
  size_t first_count = first->count();
  ASSERT_TRUE(test::wait_for_status(*app, "started", 2, 10s));
  EXPECT_EQ(events_but_stats(*app), (std::vector<std::string>{"started", "stopped", "started"}));
  EXPECT_TRUE(second->wait_for_count(20, 5s));
  EXPECT_LE(first->count(), first_count + 1);  // at most a send already under way

  // A connect cancelled before its thread opens the device stops without starting.
  connect();
  meeting_system_disconnect(state());
  join_last_capture_thread();
  auto events = events_but_stats(*app);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "stopped", "started", "stopped", "stopped"}));
}

// A capture thread that cannot be created is the "thread" status with the system's text; the
// sender goes with the unstarted body, so the forwarding task ends and lets go of the page.
TEST(SystemAudioCommands, AThreadThatCannotStartIsTheThreadStatus) {
  FakeApp app;
  SystemAudioState state;
  CaptureOptions options;
  options.start_thread = [](std::string, std::function<void()>) -> std::expected<NamedThread, std::string> {
    return std::unexpected("Resource temporarily unavailable");
  };
  auto channel = std::make_shared<RecordingChannel>();
  EXPECT_EQ(meeting_system_connect(app, state, channel, options), nullptr);
  auto statuses = app.emits_named("meeting:system_status");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].payload, R"({"detail":"Resource temporarily unavailable","event":"error","reason":"thread"})");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (channel.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(channel.use_count(), 1);
  EXPECT_EQ(channel->count(), 0u);
  EXPECT_EQ(meeting_system_disconnect(state), nullptr);
}

TEST(SystemAudioCommands, DisconnectWithNothingRunningAnswersNullAndSaysNothing) {
  FakeApp app;
  SystemAudioState state;
  EXPECT_EQ(meeting_system_disconnect(state), nullptr);
  EXPECT_EQ(meeting_system_disconnect(state), nullptr);
  EXPECT_TRUE(app.emits().empty());
  EXPECT_FALSE(state.token.has_value());
}

}  // namespace
}  // namespace zonte
