#pragma once
// The opened capture of the sound the computer plays: a PulseAudio record stream on the monitor
// source of the default sink, driven by a pa_mainloop that belongs to the capture thread. Every
// PulseAudio object is created, used and released on that thread.
//
// PA_STREAM_DONT_MOVE keeps the stream on the sink it was opened for: when that sink goes away
// the stream fails (a read error) instead of being moved to some other source, such as a
// microphone.

#include "capture-core/system_pcm.h"
#include "platform/core/app.h"
#include "platform/core/named_thread.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace zonte {

struct CaptureOptions {
  std::string server;           // sound server address; empty for the user's own server
  bool force_resample = false;  // skip the converted stream, as when the server refuses it
  std::chrono::milliseconds open_timeout{5000};  // per request to the server while opening
  // The sleep between poll cycles; a longer one stands for a capture thread that comes late.
  std::chrono::milliseconds poll_interval{10};
  // The capture loop's clock (statistics, device checks, the time since the last reopen); empty:
  // the steady clock. Tests move it on instead of waiting, or make it fail like any capture step.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Starts the capture thread; empty: a NamedThread. Tests hand in one that fails.
  std::function<std::expected<NamedThread, std::string>(std::string name, std::function<void()> body)> start_thread;
};

// A failed step: the step word (the "reason" of the error status) and the detail text.
struct CaptureError {
  std::string step;
  std::string detail;
};

// Owns a pa_mainloop; the capture thread makes one and keeps it for every client it opens.
class PulseMainloop {
 public:
  PulseMainloop();
  ~PulseMainloop();
  PulseMainloop(const PulseMainloop&) = delete;
  PulseMainloop& operator=(const PulseMainloop&) = delete;
  pa_mainloop* get() const { return loop_; }

 private:
  pa_mainloop* loop_;
};

class LoopbackClient {
 public:
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  const std::string& device_id() const { return device_id_; }      // the sink's name
  const std::string& device_name() const { return device_name_; }  // its description
  const StreamFormat& format() const { return format_; }

  // Handles what the server sent and appends every fragment that is ready to `bytes`. Holes and
  // overruns count in `stats`. Answers the number of fragments read, or the read error's text.
  std::expected<uint64_t, std::string> read_ready(std::vector<std::byte>& bytes, PcmStats& stats);

  // Ends the recording (the stream is released with the client).
  void stop();

  // The default sink's name, or nothing when it cannot be looked up right now.
  std::optional<std::string> current_default_sink(std::chrono::milliseconds timeout);
  // A sink's description, or "<unnamed>".
  std::string sink_name(const std::string& sink, std::chrono::milliseconds timeout);

 private:
  friend std::expected<std::unique_ptr<LoopbackClient>, CaptureError> open_loopback_client(
      App& app, pa_mainloop* loop, const CaptureOptions& options);
  explicit LoopbackClient(pa_mainloop* loop) : loop_(loop) {}

  std::string error_text() const;
  // Appends what the stream holds now; answers the number of fragments taken.
  std::expected<uint64_t, std::string> drain(std::vector<std::byte>& bytes, PcmStats& stats);
  void release_stream();

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool overflowed_ = false;
  std::string device_id_;
  std::string device_name_;
  StreamFormat format_;
};

// Connects, finds the default sink and its monitor, and starts a record stream: first one the
// server converts to 24 kHz stereo float ("autoconvert"), else one in the sink's own format
// ("resample"). Emits "started" on success.
std::expected<std::unique_ptr<LoopbackClient>, CaptureError> open_loopback_client(
    App& app, pa_mainloop* loop, const CaptureOptions& options);

}  // namespace zonte
