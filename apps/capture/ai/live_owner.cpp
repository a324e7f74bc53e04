/*
 * Runs the owner of a live session as one coroutine on its own strand. The loop feeds control
 * messages, clock ticks and events from helper tasks to LiveOwnerCore, which decides what to do
 * and calls back through LiveOwnerEffects to open, feed and close provider sessions. Socket
 * readers, writers and connectors run on other strands and report back through the event queue.
 * When the core says it is finished, the sessions and connectors are dropped and the done signal
 * fires last.
 */
#include "ai/live_owner.h"

#include "ai/live_session_io.h"
#include "ai/live_tasks.h"
#include "platform/core/app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <optional>

namespace zonte::ai {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

LiveConnectFailure live_connect_failure(const AiError& error) {
  // `access.kind` counts only when the error is an access error; a refused scope waits for the
  // sign-in by itself.
  const bool sign_in = (error.kind == AiError::Kind::Access && (error.access.kind == AiAccessError::Kind::NotSignedIn ||
                                                                error.access.kind == AiAccessError::Kind::SignInAgain)) ||
                       error.kind == AiError::Kind::ScopeRefused;
  return {ai_error_text(error), sign_in};
}

// The arguments are references held across the await, so the caller must keep them alive until the
// session is open or has failed.
boost::asio::awaitable<std::expected<LiveSocket, AiError>> open_provider_session(const LiveEnv& env,
                                                                                const LiveProviderSettings& provider,
                                                                                const std::string& lang) {
  if (provider.kind == LiveProviderKind::Azure) co_return co_await open_azure_session(env, provider.azure, lang);
  co_return co_await open_google_session(env, provider.project, lang);
}

namespace {

// An opened session travelling to the owner.
struct OpenedSocket : LiveOpenedSession {
  explicit OpenedSocket(LiveSocket s) : socket(std::move(s)) {}
  LiveSocket socket;
};

constexpr std::chrono::seconds kTickPeriod{1};

class OwnerShell : public LiveOwnerEffects {
 public:
  OwnerShell(std::shared_ptr<const LiveEnv> env, LiveProviderSettings provider, std::vector<LegRequest> legs,
             LiveSinks sinks, LiveOwnerEnds ends)
      : env_(std::move(env)),
        provider_(std::move(provider)),
        legs_(std::move(legs)),
        sinks_(std::move(sinks)),
        ends_(std::move(ends)),
        strand_(asio::make_strand(env_->app->runtime())),
        events_(unbounded_queue<OwnerEvent>(strand_, ends_.wake)),
        core_(provider_.kind, legs_, ends_.you_audio, ends_.them_audio, *this),
        started_at_(Clock::now()) {}

  asio::any_io_executor executor() const { return strand_; }

  // Each pass handles at most one item and then starts over, so the core gets its turn after every
  // message. Control is looked at first, then the tick, then events, which lets a stop overtake a
  // backlog of transcripts.
  asio::awaitable<void> run(std::vector<LiveSocket> first) {
    std::vector<std::unique_ptr<LiveOpenedSession>> sessions;
    for (auto& socket : first) sessions.push_back(std::make_unique<OpenedSocket>(std::move(socket)));
    core_.adopt_first_sessions(now_ms(), std::move(sessions));
    auto next_tick = started_at_;  // the first tick is due at once
    bool control_open = true;
    asio::steady_timer timer(strand_);
    for (;;) {
      if (core_.turn(now_ms())) break;
      tasks_.reap();
      if (control_open) {
        std::optional<OwnerControl> message;
        const auto look = ends_.control.try_receive(message);
        if (look == QueueLook::Item) {
          core_.on_control(message, now_ms());
          continue;
        }
        if (look == QueueLook::Closed) {
          // A closed channel would answer Closed on every look and the loop would never reach the
          // wait; the flag makes the core hear of it once, as nullopt.
          control_open = false;
          core_.on_control(std::nullopt, now_ms());
          continue;
        }
      }
      // With a tick due at 3.0 s and the loop back at 7.5 s, this tick moves the next one to about
      // 7.5 s, not 4.0 s. One more follows at once, then the next is due near 8.5 s.
      if (Clock::now() >= next_tick) {
        core_.on_tick(now_ms());
        // Ticks missed while busy are merged: the policy reads the clock, not the count.
        next_tick = std::max(next_tick + kTickPeriod, Clock::now());
        continue;
      }
      std::optional<OwnerEvent> event;
      if (events_.second.try_receive(event) == QueueLook::Item) {
        core_.on_event(std::move(*event), now_ms());
        continue;
      }
      // A notification that arrived while the queues were being checked sends the loop round again
      // instead of to sleep.
      if (ends_.wake->try_take()) continue;
      auto wake_at = next_tick;
      if (auto deadline = core_.next_deadline()) {
        // The deadline passed during this pass, so the core's turn comes now, without a wait.
        if (now_ms() >= *deadline) continue;
        // Deadlines are milliseconds since `started_at_`. A deadline of 2500 with the next tick at
        // 3.0 s wakes the loop at 2.5 s.
        wake_at = std::min(wake_at, started_at_ + std::chrono::milliseconds(*deadline));
      }
      // The timer notifies the same wake signal, so one wait covers every source.
      timer.expires_at(wake_at);
      // The handler owns a share of the signal, so it may run after the loop has ended. A
      // cancelled wait carries an error and does not notify; a late notify costs only one extra
      // pass.
      timer.async_wait([wake = ends_.wake](boost::system::error_code ec) {
        if (!ec) wake->notify();
      });
      co_await ends_.wake->wait();
      timer.cancel();
    }
    // The owner has ended: session ends and connectors go before the stop hears of it.
    slots_ = {};
    tasks_.abort_all();
    ends_.done.fire();
  }

  // --- LiveOwnerEffects ---
  std::string audio_message(std::span<const std::int16_t> samples) override {
    return provider_.kind == LiveProviderKind::Azure ? azure_append(samples) : google_audio(samples);
  }
  std::string flush_message() override {
    return provider_.kind == LiveProviderKind::Azure ? azure_commit() : google_audio_end();
  }
  std::string discard_message() override { return azure_clear(); }

  void spawn_session_io(std::size_t leg_index, std::uint64_t session,
                        std::unique_ptr<LiveOpenedSession> opened) override {
    // First sessions and connector results are both wrapped as OpenedSocket, so the cast gets the
    // socket back. On an early return `opened` is destroyed with the session inside.
    auto* opened_socket = dynamic_cast<OpenedSocket*>(opened.get());
    if (opened_socket == nullptr || leg_index >= slots_.size()) return;
    LiveSocket socket = std::move(opened_socket->socket);
    auto [queue, queue_end] = TextQueue::make(strand_, kTextQueueSlots);
    // The stop signal takes the stream's wake, so it must be made before the stream is moved into
    // the reader.
    auto [stop, stop_end] = ReaderStop::make(socket.stream.wake());
    slots_[leg_index].reset();  // a slot still there is dropped first
    // Reader and writer share this strand, so their handlers do not run at the same time, and
    // neither occupies the owner's strand.
    auto session_strand = asio::make_strand(env_->app->runtime());
    asio::co_spawn(session_strand,
                   socket_writer(std::move(socket.sink), std::move(queue_end), events_.first, ends_.wake, leg_index,
                                 session),
                   asio::detached);
    LiveDecoder decode = provider_.kind == LiveProviderKind::Azure ? LiveDecoder(azure_classify)
                                                                   : LiveDecoder(google_classify);
    asio::co_spawn(session_strand,
                   socket_reader(std::move(socket.stream), std::move(stop_end), events_.first, leg_index, session,
                                 std::move(decode)),
                   asio::detached);
    slots_[leg_index].emplace(Slot{session, std::move(queue), std::move(stop)});
  }
  std::optional<std::size_t> text_queue_room(std::size_t leg_index, std::uint64_t session) override {
    auto* slot = slot_of(leg_index, session);
    return slot ? slot->writer.free_slots() : std::nullopt;
  }
  bool queue_text(std::size_t leg_index, std::uint64_t session, std::string text) override {
    auto* slot = slot_of(leg_index, session);
    return slot && slot->writer.send(std::move(text));
  }
  void close_session_io(std::size_t leg_index, std::uint64_t session) override {
    // The id check keeps a late close for an old session from dropping the newer one on the same
    // side.
    if (slot_of(leg_index, session)) slots_[leg_index].reset();
  }
  void start_connector(std::size_t leg_index, const std::string& lang) override {
    const std::string unreachable = provider_.kind == LiveProviderKind::Azure ? "Azure could not be reached"
                                                                              : "Google could not be reached";
    tasks_.spawn(asio::make_strand(env_->app->runtime()),
                 connector(env_, provider_, lang, events_.first, leg_index, LiveConnectFailure{unreachable, false},
                           tasks_.aborted_flag()));
  }
  void abort_connectors() override { tasks_.abort_all(); }
  void emit(const LiveEvent& event) override {
    if (sinks_.emit) sinks_.emit(event);
  }
  void log(std::string line) override {
    if (sinks_.log) sinks_.log(std::move(line));
  }

 private:
  // Destroying the two senders is how this class ends a session's reader and writer; it sends them
  // no other stop.
  struct Slot {
    std::uint64_t id = 0;
    TextQueue::Sender writer;
    ReaderStop::Sender stop;
  };

  // Static and with every argument by value: the coroutine frame owns what it uses and does not
  // depend on the shell.
  static asio::awaitable<void> connector(std::shared_ptr<const LiveEnv> env, LiveProviderSettings provider,
                                         std::string lang, OwnerEventSender events, std::size_t leg_index,
                                         LiveConnectFailure unreachable,
                                         std::shared_ptr<const std::atomic<bool>> aborted) {
    // Made before the await, so an exception while connecting still reports `unreachable` as the
    // frame unwinds.
    ConnectorGuard guard(std::move(events), leg_index, std::move(unreachable), std::move(aborted));
    auto opened = co_await open_provider_session(*env, provider, lang);
    if (opened) {
      guard.report(std::unique_ptr<LiveOpenedSession>(std::make_unique<OpenedSocket>(std::move(*opened))));
    } else {
      guard.report(std::unexpected(live_connect_failure(opened.error())));
    }
  }

  // Answers null for an index out of range, an empty slot or another session's id: with session 4
  // in the slot, a call for session 3 finds nothing. The pointer holds until that slot is reset.
  Slot* slot_of(std::size_t leg_index, std::uint64_t session) {
    if (leg_index >= slots_.size() || !slots_[leg_index] || slots_[leg_index]->id != session) return nullptr;
    return &*slots_[leg_index];
  }
  LiveMs now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at_).count();
  }

  std::shared_ptr<const LiveEnv> env_;
  LiveProviderSettings provider_;
  std::vector<LegRequest> legs_;
  LiveSinks sinks_;
  LiveOwnerEnds ends_;
  asio::strand<asio::io_context::executor_type> strand_;
  std::pair<OwnerEventSender, AsyncReceiver<OwnerEvent>> events_;
  std::array<std::optional<Slot>, 2> slots_;
  LiveTaskSet tasks_;
  // Members are built in declaration order: `legs_` and `ends_` must stand above the core, which
  // receives them. `started_at_` comes after it, so the core's constructor must not lead to
  // now_ms().
  LiveOwnerCore core_;
  Clock::time_point started_at_;
};

}  // namespace

void spawn_live_owner(std::shared_ptr<const LiveEnv> env, LiveProviderSettings provider, std::vector<LegRequest> legs,
                      LiveSinks sinks, LiveOwnerEnds ends, std::vector<LiveSocket> first_sessions) {
  // The coroutine's lambda shares ownership of the shell, which keeps it alive until run()
  // returns, though this function returns at once.
  auto shell = std::make_shared<OwnerShell>(std::move(env), std::move(provider), std::move(legs), std::move(sinks),
                                            std::move(ends));
  auto executor = shell->executor();
  asio::co_spawn(
      executor,
      [shell, first = std::move(first_sessions)]() mutable -> asio::awaitable<void> {
        co_await shell->run(std::move(first));
      },
      asio::detached);
}

}  // namespace zonte::ai
