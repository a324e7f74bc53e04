#include "capture-core/pulse_loopback.h"

#include "capture-core/system_status.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <functional>

namespace zonte {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFragment = std::chrono::milliseconds(10);
// As much as the server and our client queue keep while the capture thread is late. The fragment
// size alone sets the latency; this only decides how late the thread may be before sound is lost.
// On a busy machine a thread is easily descheduled for longer than ten poll cycles, and every lost
// stretch is a jump in the far side's sound.
constexpr auto kBuffer = std::chrono::seconds(2);
// Events handled per cycle before the stream is drained again, so the client queue never has to
// hold more than what those events bring in.
constexpr int kDispatchesBetweenDrains = 16;
// Upper bound of events per cycle: a server that keeps sending cannot hold the thread forever.
constexpr int kDispatchesPerCycle = 1024;

// Runs the loop until `done()` holds; false on time-out or a broken loop.
bool run_until(pa_mainloop* loop, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(left, 100000))) < 0) return false;
    if (pa_mainloop_poll(loop) < 0) return false;
    if (pa_mainloop_dispatch(loop) < 0) return false;
  }
  return true;
}

// Runs an introspection request to its end; false when it did not finish in time.
bool finish(pa_mainloop* loop, pa_operation* op, std::chrono::milliseconds timeout) {
  if (op == nullptr) return false;
  bool done = run_until(loop, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
  if (!done) pa_operation_cancel(op);
  pa_operation_unref(op);
  return done;
}

bool is_float(pa_sample_format_t format) {
  return format == PA_SAMPLE_FLOAT32LE || format == PA_SAMPLE_FLOAT32BE;
}

// The sink's own format as the "mixFormat" of the statuses.
nlohmann::json describe_mix(const pa_sample_spec& spec) {
  return {{"rate", spec.rate},
          {"channels", spec.channels},
          {"bits", pa_sample_size(&spec) * 8},
          {"float", is_float(spec.format)}};
}

// The sample kinds the decoder reads: 16-bit and 32-bit integers, 32-bit floats, little-endian.
bool decodable(const pa_sample_spec& spec) {
  bool known = spec.format == PA_SAMPLE_S16LE || spec.format == PA_SAMPLE_FLOAT32LE ||
               spec.format == PA_SAMPLE_S32LE;
  return known && spec.channels > 0 &&
         pa_frame_size(&spec) == pa_sample_size(&spec) * spec.channels;
}

struct SinkFacts {
  std::string name;
  std::string description;
  std::string monitor;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool found = false;
};

std::expected<SinkFacts, std::string> query_sink(pa_mainloop* loop, pa_context* context,
                                                 const std::string& sink,
                                                 std::chrono::milliseconds timeout) {
  SinkFacts facts;
  auto on_info = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* out = static_cast<SinkFacts*>(user);
    if (eol != 0 || info == nullptr || out->found) return;
    out->found = true;
    out->name = info->name ? info->name : "";
    out->description = info->description ? info->description : "";
    out->monitor = info->monitor_source_name ? info->monitor_source_name : "";
    out->spec = info->sample_spec;
    out->map = info->channel_map;
  };
  if (!finish(loop, pa_context_get_sink_info_by_name(context, sink.c_str(), on_info, &facts), timeout)) {
    return std::unexpected(std::string("timed out asking the sound server about the output device"));
  }
  if (!facts.found) return std::unexpected(std::string(pa_strerror(pa_context_errno(context))));
  if (facts.monitor.empty()) return std::unexpected("the output device \"" + sink + "\" has no monitor source");
  return facts;
}

std::expected<std::string, std::string> query_default_sink(pa_mainloop* loop, pa_context* context,
                                                           std::chrono::milliseconds timeout) {
  struct Answer {
    bool got = false;
    std::string sink;
  } answer;
  auto on_info = [](pa_context*, const pa_server_info* info, void* user) {
    auto* out = static_cast<Answer*>(user);
    out->got = info != nullptr;
    if (info != nullptr && info->default_sink_name != nullptr) out->sink = info->default_sink_name;
  };
  if (!finish(loop, pa_context_get_server_info(context, on_info, &answer), timeout)) {
    return std::unexpected(std::string("timed out asking the sound server for the default output"));
  }
  if (!answer.got) return std::unexpected(std::string(pa_strerror(pa_context_errno(context))));
  if (answer.sink.empty()) return std::unexpected(std::string("no default output device"));
  return answer.sink;
}

}  // namespace

PulseMainloop::PulseMainloop() : loop_(pa_mainloop_new()) {}
PulseMainloop::~PulseMainloop() {
  if (loop_ != nullptr) pa_mainloop_free(loop_);
}

LoopbackClient::~LoopbackClient() {
  release_stream();
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
}

void LoopbackClient::release_stream() {
  if (stream_ == nullptr) return;
  pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void LoopbackClient::stop() {
  if (stream_ != nullptr) pa_stream_disconnect(stream_);
}

std::string LoopbackClient::error_text() const {
  return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no connection";
}

std::expected<uint64_t, std::string> LoopbackClient::read_ready(std::vector<std::byte>& bytes,
                                                                PcmStats& stats) {
  // Take in what the server has sent since the last cycle, without waiting for more. A thread that
  // comes late finds much queued on the socket: it is drained in turns with handling the events,
  // so the client queue takes it all in.
  uint64_t packets = 0;
  for (int handled = 0; handled < kDispatchesPerCycle;) {
    int dispatched = 0;
    for (; dispatched < kDispatchesBetweenDrains; ++dispatched) {
      int n = pa_mainloop_iterate(loop_, 0, nullptr);
      if (n < 0) return std::unexpected(std::string("the sound server event loop stopped"));
      if (n == 0) break;
    }
    handled += dispatched;
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      return std::unexpected("lost the connection to the sound server: " + error_text());
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return std::unexpected("the recording of the output device ended: " + error_text());
    }
    auto drained = drain(bytes, stats);
    if (!drained) return std::unexpected(drained.error());
    packets += *drained;
    if (dispatched < kDispatchesBetweenDrains) break;
  }
  return packets;
}

std::expected<uint64_t, std::string> LoopbackClient::drain(std::vector<std::byte>& bytes, PcmStats& stats) {
  uint64_t packets = 0;
  for (;;) {
    size_t readable = pa_stream_readable_size(stream_);
    if (readable == static_cast<size_t>(-1)) return std::unexpected(error_text());
    if (readable == 0) break;
    const void* data = nullptr;
    size_t length = 0;
    if (pa_stream_peek(stream_, &data, &length) < 0) return std::unexpected(error_text());
    if (length == 0) break;
    if (data == nullptr) {
      // A hole: the server has no data for this stretch. Keep the timing with silence.
      bytes.insert(bytes.end(), length, std::byte{0});
      ++stats.silent_packets;
      ++stats.discontinuities;
    } else {
      auto* first = static_cast<const std::byte*>(data);
      bytes.insert(bytes.end(), first, first + length);
      if (overflowed_) ++stats.discontinuities;
    }
    overflowed_ = false;
    if (pa_stream_drop(stream_) < 0) return std::unexpected(error_text());
    ++packets;
  }
  return packets;
}

std::optional<std::string> LoopbackClient::current_default_sink(std::chrono::milliseconds timeout) {
  auto sink = query_default_sink(loop_, context_, timeout);
  if (!sink) return std::nullopt;
  return *sink;
}

std::string LoopbackClient::sink_name(const std::string& sink, std::chrono::milliseconds timeout) {
  auto facts = query_sink(loop_, context_, sink, timeout);
  if (!facts || facts->description.empty()) return "<unnamed>";
  return facts->description;
}

std::expected<std::unique_ptr<LoopbackClient>, CaptureError> open_loopback_client(
    App& app, pa_mainloop* loop, const CaptureOptions& options) {
  auto fail = [](const char* step, std::string detail) {
    return std::unexpected(CaptureError{step, std::move(detail)});
  };
  const auto timeout = options.open_timeout;
  std::unique_ptr<LoopbackClient> client(new LoopbackClient(loop));

  // Connection to the sound server (the device enumerator's place).
  client->context_ = pa_context_new(pa_mainloop_get_api(loop), "Zonte system audio");
  if (client->context_ == nullptr) return fail("enumerator", "could not create a sound server connection");
  pa_context* context = client->context_;
  const char* server = options.server.empty() ? nullptr : options.server.c_str();
  if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return fail("enumerator", client->error_text());
  }
  bool settled = run_until(loop, [context] {
    auto state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  }, timeout);
  if (!settled) return fail("enumerator", "timed out connecting to the sound server");
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return fail("enumerator", client->error_text());

  // The default output and its monitor.
  auto sink_id = query_default_sink(loop, context, timeout);
  if (!sink_id) return fail("default-device", sink_id.error());
  auto sink = query_sink(loop, context, *sink_id, timeout);
  if (!sink) return fail("default-device", sink.error());
  client->device_id_ = sink->name;
  client->device_name_ = sink->description.empty() ? "<unnamed>" : sink->description;

  if (!pa_sample_spec_valid(&sink->spec)) {
    return fail("mix-format", "the output device reports no valid sample format");
  }
  nlohmann::json mix = describe_mix(sink->spec);

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  auto usec = [](auto duration) {
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  };

  // Creates the stream and waits until it records (still corked) or fails. nullopt on success,
  // else the failing step ("client" when the stream object cannot be made) and the text.
  auto connect = [&](const pa_sample_spec& spec, const pa_channel_map* map) -> std::optional<CaptureError> {
    client->release_stream();
    client->stream_ = pa_stream_new(context, "system sound", &spec, map);
    if (client->stream_ == nullptr) return CaptureError{"client", client->error_text()};
    pa_stream* stream = client->stream_;
    pa_stream_set_overflow_callback(stream, [](pa_stream*, void* user) {
      static_cast<LoopbackClient*>(user)->overflowed_ = true;
    }, client.get());
    attr.maxlength = static_cast<uint32_t>(pa_usec_to_bytes(usec(kBuffer), &spec));
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(usec(kFragment), &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream, sink->monitor.c_str(), &attr, flags) < 0) {
      return CaptureError{"initialize", client->error_text()};
    }
    bool ready = run_until(loop, [stream] {
      auto state = pa_stream_get_state(stream);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }, timeout);
    if (!ready) return CaptureError{"initialize", "timed out opening the recording"};
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return CaptureError{"initialize", client->error_text()};
    return std::nullopt;
  };

  // First attempt: the server converts to 24 kHz stereo float, so no resampling is needed here.
  const pa_sample_spec converted{PA_SAMPLE_FLOAT32LE, kSystemPcmRate, 2};
  pa_sample_spec expected_spec = converted;
  std::string path = "autoconvert";
  std::string first_error = "turned off for this capture";
  std::optional<CaptureError> first;
  if (!options.force_resample) first = connect(converted, nullptr);
  if (!options.force_resample && first && first->step == "client") return std::unexpected(*first);
  if (!options.force_resample && !first) {
    client->format_ = {2, 8, kSystemPcmRate, 32, true};
  } else {
    if (first) first_error = first->detail;
    // Second attempt: the sink's own format, resampled here.
    if (!decodable(sink->spec)) {
      return fail("format", "unsupported mix format: " + mix.dump() + " (autoconvert refused: " + first_error + ")");
    }
    if (auto second = connect(sink->spec, &sink->map)) {
      if (second->step == "client") return std::unexpected(*second);
      return fail("initialize", second->detail + " (autoconvert refused: " + first_error + ")");
    }
    path = "resample";
    expected_spec = sink->spec;
    client->format_ = {sink->spec.channels, static_cast<uint32_t>(pa_frame_size(&sink->spec)), sink->spec.rate,
                       static_cast<uint16_t>(pa_sample_size(&sink->spec) * 8), is_float(sink->spec.format)};
  }

  // The packets must be in the format the decoder was set up for.
  const pa_sample_spec* actual = pa_stream_get_sample_spec(client->stream_);
  if (actual == nullptr || !pa_sample_spec_equal(actual, &expected_spec)) {
    return fail("capture-client", "the recording does not deliver the format it was opened with");
  }

  struct Corked {
    bool done = false;
    int success = 0;
  } uncorked;
  pa_operation* op = pa_stream_cork(client->stream_, 0, [](pa_stream*, int success, void* user) {
    auto* out = static_cast<Corked*>(user);
    out->done = true;
    out->success = success;
  }, &uncorked);
  if (op == nullptr) return fail("start", client->error_text());
  if (!finish(loop, op, timeout) || !uncorked.done) return fail("start", "timed out starting the recording");
  if (!uncorked.success) return fail("start", client->error_text());

  emit_system_status(app, {{"event", "started"}, {"device", client->device_name_}, {"mixFormat", mix}, {"path", path}});
  return client;
}

}  // namespace zonte
