/*
 * Runs a capture on its own thread, from waiting for the capture before it to the last status the
 * page gets. Threads are chained through one slot guarded by a mutex: a new thread's body receives
 * the old handle, and the new handle takes its place. In the loop, bytes go from the client
 * through decoding, downmix, resampling and 16-bit conversion to a sender that does not block. A
 * cancelled token, a closed channel, a failed open or a second read error soon after a reopen ends
 * the loop, and the page is told before the thread finishes.
 */
#include "capture-core/system_audio_pulse.h"

#include "capture-core/system_status.h"
#include "platform/core/named_thread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zonte {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPollInterval{10};
constexpr milliseconds kPreviousCaptureWait{500};
constexpr milliseconds kReopenDelayAfterReadError{500};
constexpr auto kStatsInterval = std::chrono::seconds(5);
constexpr auto kDeviceCheckInterval = std::chrono::seconds(2);
// A read error this soon after the last reopen for one ends the capture instead of looping.
constexpr auto kReopenGrace = std::chrono::seconds(10);
constexpr milliseconds kDeviceQueryTimeout{1000};

// A capture thread with the flag it raises as its very last act.
struct CaptureThread {
  NamedThread thread;
  // Shared with the thread's body, which sets it through its own copy, so the flag outlives a
  // dropped handle.
  std::shared_ptr<std::atomic<bool>> finished;
  ~CaptureThread() { thread.detach(); }  // dropping a handle never waits for the thread
};

struct PreviousCaptureSlot {
  std::mutex mutex;
  std::shared_ptr<CaptureThread> thread;
};

// Process-wide; never destroyed, so a capture still running at exit finds it intact.
PreviousCaptureSlot& previous_capture_thread() {
  static auto* slot = new PreviousCaptureSlot;
  return *slot;
}

// Polls the flag because a join cannot time out; once the flag is up, the join has next to nothing
// left to wait for. After the deadline the old thread is left to itself and the new capture goes
// ahead.
void wait_for_previous_capture(const std::shared_ptr<CaptureThread>& previous) {
  if (!previous) return;
  auto deadline = Clock::now() + kPreviousCaptureWait;
  while (Clock::now() < deadline) {
    if (previous->finished->load()) {
      previous->thread.join();
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  previous->thread.detach();
}

// Remembers whether the last status sent says the capture is over, so that a thread never
// ends while the page still believes it captures.
class StatusReporter {
 public:
  explicit StatusReporter(App& app) : app_(app) {}
  void send(const nlohmann::json& status) {
    auto event = status.value("event", std::string());
    // Follows the latest status instead of latching: a read error sets it, and the next "stats"
    // clears it again.
    final_ = event == "stopped" || event == "error";
    emit_system_status(app_, status);
  }
  void stopped() { send({{"event", "stopped"}}); }
  void error(const CaptureError& e) { send(capture_error_status(e.step, e.detail)); }
  bool final_sent() const { return final_; }
  App& app() { return app_; }

 private:
  App& app_;
  bool final_ = false;
};

using Client = std::unique_ptr<LoopbackClient>;

// Also serves a change of the default sink, with a delay of zero. A null answer means "stopped" or
// the open error was already sent, so the caller just leaves its loop.
Client reopen_after_error(StatusReporter& status, const CancelToken& token, pa_mainloop* loop,
                          Client old, milliseconds delay, const CaptureOptions& options) {
  old->stop();
  old.reset();
  // Sleeps in short slices so that a cancel cuts the delay short. This uses the real clock, not
  // options.now, so a test clock that stands still cannot hang it.
  auto deadline = Clock::now() + delay;
  while (Clock::now() < deadline && !token.cancelled()) std::this_thread::sleep_for(kPollInterval);
  if (token.cancelled()) {
    status.stopped();
    return nullptr;
  }
  auto opened = open_loopback_client(status.app(), loop, options);
  if (!opened) {
    status.error(opened.error());
    return nullptr;
  }
  return std::move(*opened);
}

// Conversion buffers kept across cycles, so a cycle allocates only the chunk it sends.
struct Buffers {
  std::vector<std::byte> queued;  // packet bytes not yet converted (at most a partial frame between cycles)
  std::vector<float> decoded;
  std::vector<float> mono;
  std::vector<float> resampled;
  std::vector<int16_t> pcm;
};

void run_capture_loop(StatusReporter& status, const CancelToken& token, ChunkSender& sender,
                      const CaptureOptions& options) {
  // Declared before the client, so it is destroyed after it: the client keeps a bare pointer to
  // this loop.
  PulseMainloop mainloop;
  if (mainloop.get() == nullptr) {
    status.error({"com-init", "could not create the sound server event loop"});
    return;
  }
  pa_mainloop* loop = mainloop.get();
  if (token.cancelled()) {
    status.stopped();
    return;
  }
  auto opened = open_loopback_client(status.app(), loop, options);
  if (!opened) {
    status.error(opened.error());
    return;
  }
  Client client = std::move(*opened);

  const auto now = options.now ? options.now : [] { return Clock::now(); };
  PcmResampler resampler(client->format().rate, kSystemPcmRate);
  Buffers buffers;
  buffers.queued.reserve(64 * 1024);
  PcmStats stats;
  auto stats_timer = now();
  auto device_timer = now();
  std::optional<Clock::time_point> last_reopen;

  // The new sink may have another rate or frame size, so a partial frame left from the old one
  // would shift every later sample.
  auto restart_conversion = [&] {
    resampler = PcmResampler(client->format().rate, kSystemPcmRate);
    buffers.queued.clear();
  };

  for (;;) {
    if (token.cancelled()) {
      client->stop();
      status.stopped();
      break;
    }

    auto read = client->read_ready(buffers.queued, stats);
    if (read) {
      stats.packets += *read;
      if (*read == 0) ++stats.empty_polls;
    } else {
      status.error({"read", read.error()});
      // The cast drops fractions: 9.999 s counts as 9 and ends the capture, 10.000 s counts as 10
      // and reopens. No "stopped" follows, as the error is already a final status.
      if (last_reopen && std::chrono::duration_cast<std::chrono::seconds>(now() - *last_reopen) < kReopenGrace) {
        client->stop();
        client.reset();
        break;
      }
      client = reopen_after_error(status, token, loop, std::move(client), kReopenDelayAfterReadError, options);
      if (!client) break;
      last_reopen = now();
      restart_conversion();
      continue;
    }

    const StreamFormat& format = client->format();
    // Only whole frames are decoded; the rest waits for the next read to complete it. With a
    // block_align of 8, 1003 queued bytes give 1000 to decode and 3 to keep.
    size_t whole = buffers.queued.size() - buffers.queued.size() % format.block_align;
    if (whole > 0) {
      decode_samples_into(std::span(buffers.queued.data(), whole), format.bits, format.is_float, buffers.decoded);
      buffers.queued.erase(buffers.queued.begin(), buffers.queued.begin() + static_cast<std::ptrdiff_t>(whole));
      downmix_into(buffers.decoded, format.channels, buffers.mono);
      resampler.process_into(buffers.mono, buffers.resampled);
      stats.add_raw_levels(buffers.resampled);
      to_pcm16_into(buffers.resampled, kSystemPcmGain, buffers.pcm);
      if (!buffers.pcm.empty()) {
        switch (sender.try_send(serialize_chunk(buffers.pcm))) {
          case ChunkSendResult::accepted:
            stats.add_sent(buffers.pcm);
            break;
          case ChunkSendResult::full:
            ++stats.chunks_dropped;
            break;
          case ChunkSendResult::closed:
            client->stop();
            status.stopped();
            return;
        }
      }
    }

    if (now() - stats_timer >= kStatsInterval) {
      status.send(stats.take_stats_status());
      stats_timer = now();
    }
    if (now() - device_timer < kDeviceCheckInterval) {
      std::this_thread::sleep_for(options.poll_interval);
      continue;
    }
    // Restarted before the lookup, so a failed one is also retried only after the full interval. A
    // failed lookup counts as no change and leaves the capture running.
    device_timer = now();
    auto default_sink = client->current_default_sink(kDeviceQueryTimeout);
    if (!default_sink || *default_sink == client->device_id()) {
      std::this_thread::sleep_for(options.poll_interval);
      continue;
    }
    std::string to = client->sink_name(*default_sink, kDeviceQueryTimeout);
    status.send({{"event", "device_change"}, {"from", client->device_name()}, {"to", to}});
    // last_reopen stays untouched, so a read error soon after a device change still gets its
    // reopen.
    client = reopen_after_error(status, token, loop, std::move(client), milliseconds(0), options);
    if (!client) break;
    restart_conversion();
  }
}

void capture_thread_main(App& app, const CancelToken& token, std::shared_ptr<ChunkSender> sender,
                         const CaptureOptions& options, const std::shared_ptr<CaptureThread>& previous) {
  wait_for_previous_capture(previous);
  StatusReporter status(app);
  try {
    run_capture_loop(status, token, *sender, options);
  } catch (...) {
    status.send({{"event", "error"}, {"reason", "panic"}});
  }
  // Every way out above reports itself; should one ever not, the page must still learn that
  // nothing is captured any more.
  if (!status.final_sent()) status.stopped();
}

}  // namespace

// The lock is held throughout, so concurrent starts line up one behind the other and nobody sees a
// half-filled handle. The body keeps a reference to `app`, which must outlive the thread.
void spawn_capture_thread(App& app, CancelToken token, std::shared_ptr<ChunkSender> sender,
                          CaptureOptions options) {
  auto& slot = previous_capture_thread();
  std::lock_guard lock(slot.mutex);
  std::shared_ptr<CaptureThread> previous = std::move(slot.thread);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> body = [&app, token, sender, options, previous, finished]() mutable {
    capture_thread_main(app, token, std::move(sender), options, previous);
    previous.reset();
    finished->store(true);
  };
  auto started = options.start_thread ? options.start_thread(std::string(kCaptureThreadName), std::move(body))
                                      : NamedThread::start(std::string(kCaptureThreadName), std::move(body));
  if (!started) {
    emit_system_status(app, capture_error_status("thread", started.error()));
    return;
  }
  auto current = std::make_shared<CaptureThread>();
  current->thread = std::move(*started);
  current->finished = finished;
  slot.thread = std::move(current);
}

// Does not cancel anything: unless the token is cancelled or the capture fails, this waits as long
// as it runs. The handle is moved out first so that the join happens without the lock.
void join_last_capture_thread() {
  std::shared_ptr<CaptureThread> last;
  {
    auto& slot = previous_capture_thread();
    std::lock_guard lock(slot.mutex);
    last = std::move(slot.thread);
  }
  if (last) last->thread.join();
}

}  // namespace zonte
