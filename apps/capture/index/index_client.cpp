/*
 * Runs one child program and turns its line-based JSON streams into blocking calls. A call leaves
 * an entry in pending_, writes its request line and polls the entry; a detached thread reads the
 * child's output, fills the entries and passes on notifications. When that output ends, the same
 * thread restarts the child, until too many restarts fall within a minute. A successful spawn
 * raises generation_, so the reader of a replaced child can tell that its lines no longer count. A
 * stop changes status_ before it takes the child down, so that end is not treated as a crash.
 */
#include "apps/capture/index/index_client.h"

#include "apps/capture/index/line_reader.h"
#include "apps/capture/index/os_error_kind.h"
#include "platform/core/json_strict.h"
#include "platform/core/named_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <limits>
#include <span>

namespace zonte::index {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Pause between two looks at an answer or at a child's exit. It is slept on clock_, so an injected
// clock governs both waits.
constexpr auto kPoll = 10ms;
constexpr auto kRestartWindow = 60s;
constexpr std::size_t kMaxRestarts = 3;
// Indexed by the number of attempts still inside the window, 0 to 2, so the table needs one entry
// for each allowed restart.
constexpr std::chrono::nanoseconds kBackoff[kMaxRestarts] = {500ms, 1s, 2s};
// A healthy child reads its input on a thread that does nothing else, so a request line that
// cannot be written in this time means the child is stuck; the write gives up rather than block
// a stop that needs the input lock.
constexpr auto kWriteLimit = 5s;


// The id at the start of an answer line that was too long to read whole. The index program
// writes the members of every object in byte order, so a result answer begins {"id":<n>,.
std::optional<std::uint64_t> leading_id(std::string_view bytes) {
  // Never passes bytes.size(), which keeps the substr in take from throwing.
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  };
  auto take = [&](std::string_view text) {
    skip_space();
    if (bytes.substr(i, text.size()) != text) return false;
    i += text.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_space();
  // For {"id":12,"jsonrpc" the loop takes '1' and then '2', giving 1 and then 1 * 10 + 2 = 12, and
  // stops at the comma.
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i, ++digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(bytes[i] - '0');
    // Checked before multiplying, because unsigned overflow wraps silently. The largest value,
    // 18446744073709551615, passes: its last step compares 1844674407370955161 with (max - 5) /
    // 10, which is the same number. A last digit of 6 lowers that bound by one and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // JSON allows no leading zero: "0" is an id, "07" is not. bytes[i - digits] is the first digit
  // read.
  if (digits == 0 || (digits > 1 && bytes[i - digits] == '0')) return std::nullopt;
  skip_space();
  // The number must be seen to end. A prefix cut inside the digits, or an id such as 1.0, would
  // otherwise yield a wrong id and fail someone else's call.
  if (i >= bytes.size() || (bytes[i] != ',' && bytes[i] != '}')) return std::nullopt;
  return value;
}

// Writes the whole line to a non-blocking pipe within the limit.
enum class WriteOutcome { written, failed_clean, failed_partial };
WriteOutcome write_line(int fd, std::string_view line) {
  // Measured on the real clock, not the injected one, because poll below waits in real time.
  const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
  // Separates the two failures: after a clean one the pipe still stands at a line start, after a
  // partial one it does not.
  bool any = false;
  while (!line.empty()) {
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n > 0) {
      any = true;
      line.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return any ? WriteOutcome::failed_partial : WriteOutcome::failed_clean;
    // Rounded down to whole milliseconds, so less than one millisecond left already counts as
    // expired and poll is never given a negative, endless time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return any ? WriteOutcome::failed_partial : WriteOutcome::failed_clean;
    // The result of poll is not looked at: whether it reports room, an error or a time-out, the
    // next write or the deadline check decides.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  return WriteOutcome::written;
}

// Nothing joins these threads, so a body must own whatever it touches. Callers capture a shared
// reference to the client and, for a stream, its descriptor.
void start_detached(std::string name, std::function<void()> body) {
  // A thread that cannot be started is dropped without a log line.
  if (auto thread = NamedThread::start(std::move(name), std::move(body))) thread->detach();
}

}  // namespace

void stderr_log_sink(std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, whole.data(), whole.size());
}

std::expected<json, IndexError> parse_answer(const json& answer) {
  // The presence of the key decides, not its value: "result":null is a success holding null, and a
  // result wins over an error beside it.
  if (auto result = answer.find("result"); result != answer.end()) return *result;
  auto error = answer.find("error");
  if (error != answer.end() && error->is_object()) {
    auto code = error->find("code");
    auto message = error->find("message");
    if (code != error->end() && message != error->end() && message->is_string()) {
      if (auto value = json_int64(*code)) {
        IndexError out{*value, message->get<std::string>(), std::nullopt};
        // A null "data" is kept as a JSON null, which differs from an error without "data".
        if (auto data = error->find("data"); data != error->end()) out.data = *data;
        return std::unexpected(std::move(out));
      }
    }
  }
  return std::unexpected(internal_error());
}

void forward_stderr(int fd, const LogSink& sink) {
  LineReader reader(fd);
  for (;;) {
    auto line = reader.read_bounded_line(kMaxErrorLine);
    if (!line || !*line) return;
    std::string text = utf8_lossy((*line)->bytes);
    while (!text.empty() && text.back() == '\r') text.pop_back();
    sink(text);
  }
}

std::shared_ptr<IndexClient> IndexClient::create(IndexClientConfig config) {
  // The client must live in a shared_ptr because its threads call shared_from_this. make_shared
  // cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<IndexClient>(new IndexClient(std::move(config)));
}

// config_ is const, so the defaults are filled in before it is initialised. clock_ is declared
// after config_ and may therefore read it here.
IndexClient::IndexClient(IndexClientConfig config)
    : config_([&] {
        if (!config.spawner) config.spawner = &ChildProcess::spawn;
        if (!config.log_sink) config.log_sink = &stderr_log_sink;
        return std::move(config);
      }()),
      clock_(config_.clock ? config_.clock : std::make_shared<SteadyClock>()) {}

IndexClient::~IndexClient() = default;

// Often called with the client lock held, so a log sink must not call back into methods that take
// that lock, such as status().
void IndexClient::log_index(std::string_view text) { config_.log_sink("index: " + std::string(text)); }

ServiceStatus IndexClient::status() const {
  std::lock_guard lock(client_mutex_);
  return status_;
}

void IndexClient::start_if_starting() {
  std::lock_guard lock(client_mutex_);
  if (status_ == ServiceStatus::Starting) start_service_locked();
}

bool IndexClient::switch_off_if_starting() {
  std::lock_guard lock(client_mutex_);
  if (status_ != ServiceStatus::Starting) return false;
  status_ = ServiceStatus::Off;
  log_index("off");
  return true;
}

void IndexClient::give_up() {
  std::lock_guard lock(client_mutex_);
  status_ = ServiceStatus::GaveUp;
}

// ---- supervision ----

void IndexClient::start_service_locked() {
  auto spawned = spawn_service_locked();
  if (spawned) return;
  log_index("spawn_failed kind=" + std::string(error_kind_word(spawned.error().code)));
  status_ = ServiceStatus::Restarting;
  // The restart loop needs a thread of its own: it takes the client lock, which the caller holds
  // here, and sleeps between attempts.
  start_detached("zonte-index-restart", [self = shared_from_this()] { self->supervise_restarts(); });
}

std::expected<void, IoError> IndexClient::spawn_service_locked() {
  const std::vector<std::string> args = {"--events", config_.events_folder.string(), "--index",
                                         config_.index_file.string()};
  auto child = config_.spawner(config_.program_path, args);
  if (!child) return std::unexpected(child.error());
  // Only a successful spawn counts, and the first child gets 1. That leaves 0 free to mean "no
  // child" in probed_generation_.
  const std::uint64_t generation = ++generation_;

  auto input = child->take_stdin();
  // write_line relies on this: on a blocking pipe a child that stopped reading would hold the
  // write past its limit.
  if (input) ::fcntl(input->get(), F_SETFL, ::fcntl(input->get(), F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(input_mutex_);
    stdin_ = input ? std::move(*input) : UniqueFd();  // an older input is closed here
  }
  auto output = child->take_stdout();
  auto errors = child->take_stderr();
  {
    std::lock_guard lock(child_mutex_);
    child_ = std::move(*child);  // an older child is released (and reaped), not killed
  }
  // The caller still holds the client lock, so even a child that ends at once has its end handled
  // only after the status says Running.
  status_ = ServiceStatus::Running;
  log_index("started");

  if (output) {
    // std::function needs a copyable body, so the descriptor is shared rather than moved into the
    // lambda. It stays open as long as the reading thread runs.
    auto fd = std::make_shared<UniqueFd>(std::move(*output));
    start_detached("zonte-index-out", [self = shared_from_this(), generation, fd] {
      self->read_answers(generation, fd->get());
    });
  }
  if (errors) {
    auto fd = std::make_shared<UniqueFd>(std::move(*errors));
    start_detached("zonte-index-err", [self = shared_from_this(), fd] { forward_stderr(fd->get(), self->config_.log_sink); });
  }
  return {};
}

// Runs on the reader thread of the child that ended, or on its own thread when the very first
// spawn failed. Either way the caller has already set Restarting.
void IndexClient::supervise_restarts() {
  std::unique_lock lock(client_mutex_);
  for (;;) {
    if (status_ != ServiceStatus::Restarting) return;
    const auto now = clock_->now();
    // With attempts at 0 s and 10 s and a child that ends at 65 s, the first is dropped, one
    // remains, and k = 1 gives a pause of 1 s.
    std::erase_if(restart_times_, [&](std::chrono::nanoseconds t) { return now - t >= kRestartWindow; });
    if (restart_times_.size() >= kMaxRestarts) {
      status_ = ServiceStatus::GaveUp;
      log_index("unavailable restarts=" + std::to_string(kMaxRestarts));
      return;
    }
    const std::size_t k = restart_times_.size();
    // Recorded before the pause, so an attempt counts from the moment it was decided, whether or
    // not its spawn succeeds.
    restart_times_.push_back(now);
    // Sleeping without the lock lets requests be refused at once and lets a stop change the
    // status, which is looked at again after the pause.
    lock.unlock();
    clock_->sleep(kBackoff[k]);
    lock.lock();
    if (status_ != ServiceStatus::Restarting) return;  // stopped or switched off meanwhile
    log_index("restart n=" + std::to_string(k + 1));
    auto spawned = spawn_service_locked();
    if (spawned) return;
    log_index("spawn_failed kind=" + std::string(error_kind_word(spawned.error().code)));
  }
}

std::optional<int> IndexClient::wait_for_exit(ChildProcess& child, std::chrono::nanoseconds limit) {
  // The exit is checked before the limit, so even a limit of zero gets one look. Callers hold no
  // lock here, since this sleeps.
  const auto start = clock_->now();
  for (;;) {
    auto code = child.try_wait();  // an error counts as still running
    if (code && *code) return **code;
    if (clock_->now() - start >= limit) return std::nullopt;
    clock_->sleep(kPoll);
  }
}

void IndexClient::fail_pending_locked(const IndexError& error) {
  // Entries are filled, not erased: each waiting call removes its own. An outcome that already
  // arrived is kept.
  for (auto& [id, call] : pending_) {
    if (!call.outcome) call.outcome = std::unexpected(error);
  }
}

// ---- requests ----

std::expected<json, IndexError> IndexClient::send_request(std::string_view method, std::optional<json> params,
                                                          std::chrono::nanoseconds timeout) {
  std::uint64_t id = 0;
  std::string line;
  {
    std::lock_guard lock(client_mutex_);
    switch (status_) {
      case ServiceStatus::Starting:
      case ServiceStatus::Restarting: return std::unexpected(restarting_error());
      case ServiceStatus::GaveUp:
      case ServiceStatus::Stopped: return std::unexpected(unavailable_error());
      case ServiceStatus::Off: return std::unexpected(off_error());
      case ServiceStatus::Running: break;
    }
    // next_id_ moves on only after the size check, so a refused request uses up no id.
    id = next_id_;
    json request = {{"id", id}, {"jsonrpc", "2.0"}, {"method", std::string(method)}};
    if (params) request["params"] = std::move(*params);
    // Compact output holds no raw line feed, which would split the request in two. Invalid UTF-8
    // is replaced, as dump would otherwise throw.
    line = request.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    if (line.size() > kMaxRequestLine) return std::unexpected(request_too_large_error());
    ++next_id_;
    // Registered before the line is written; a quick answer would otherwise find no entry and be
    // dropped as unmatched.
    pending_.emplace(id, PendingCall{std::string(method), std::nullopt});
  }

  WriteOutcome written = WriteOutcome::failed_clean;
  {
    // Held for the whole line, so that lines of concurrent calls cannot mix. The client lock is
    // free meanwhile, and the reader can go on delivering answers.
    std::lock_guard lock(input_mutex_);
    if (stdin_) {
      written = write_line(stdin_.get(), line);
      // Half a line would glue itself to the next request; closing the input ends this child
      // instead, and its end of output restarts it.
      if (written == WriteOutcome::failed_partial) stdin_.reset();
    }
  }
  if (written != WriteOutcome::written) {
    std::lock_guard lock(client_mutex_);
    pending_.erase(id);
    return std::unexpected(restarting_error());
  }

  const auto start = clock_->now();
  for (;;) {
    {
      std::lock_guard lock(client_mutex_);
      auto entry = pending_.find(id);
      if (entry == pending_.end()) return std::unexpected(restarting_error());
      // Looked at before the time-out, so an answer that is already there wins even when the limit
      // has passed.
      if (entry->second.outcome) {
        auto outcome = std::move(*entry->second.outcome);
        pending_.erase(entry);
        return outcome;
      }
      if (clock_->now() - start >= timeout) {
        // With the entry gone, an answer that still comes is logged as unmatched.
        pending_.erase(entry);
        log_index("timeout method=" + std::string(method));
        return std::unexpected(timeout_error());
      }
    }
    clock_->sleep(kPoll);
  }
}

void IndexClient::read_answers(std::uint64_t generation, int fd) {
  LineReader reader(fd);
  for (;;) {
    auto line = reader.read_bounded_line(kMaxAnswerLine);
    if (!line || !*line || !(*line)->ended_by_line_feed) break;  // end, read error or half a line
    if ((*line)->too_long) {
      log_index("answer_too_large");
      handle_oversized_line(generation, (*line)->bytes);
      continue;
    }
    handle_answer_line(generation, (*line)->bytes);
  }
  // This thread carries on as the supervisor, so it may outlive its child by the whole back-off.
  end_of_output(generation);
}

void IndexClient::handle_answer_line(std::uint64_t generation, std::string_view bytes) {
  // Parsing without exceptions yields a discarded value for broken text, so one bad line does not
  // end the reader thread.
  json message = json::parse(bytes, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    log_index("bad_line");
    return;
  }
  auto id = message.find("id");
  const bool has_id = id != message.end() && !id->is_null();
  auto method = message.find("method");
  if (!has_id) {
    if (method != message.end() && method->is_string()) {
      if (config_.on_notification) {
        auto params = message.find("params");
        // Held while the handler runs, which is how close_notifications waits for a delivery under
        // way. A handler must not call close_notifications itself, and a slow one delays the
        // answers behind it.
        std::lock_guard lock(notify_mutex_);
        if (!notifications_closed_) {
          config_.on_notification(method->get<std::string>(), params != message.end() ? *params : json());
        }
      }
    } else {
      log_index("bad_line");
    }
    return;
  }

  // Decided under the client lock but acted on after it is released, because retire_child takes
  // the same non-recursive lock.
  bool matched = false, retire = false, probe = false;
  {
    std::lock_guard lock(client_mutex_);
    auto key = whole_number(*id);  // an integer of 0 or more that fits 64 bits
    auto entry = key ? pending_.find(*key) : pending_.end();
    // An answer counts once, and only from the current child; a late line of a replaced one is
    // dropped.
    if (key && entry != pending_.end() && generation == generation_ && !entry->second.outcome) {
      auto outcome = parse_answer(message);
      const bool is_status = entry->second.method == "status";
      // "unavailable" in a status result is final for that child's life; an "unavailable" error
      // may be final or the first damage that the child recovers from, so it is checked.
      retire = is_status && outcome && outcome->is_object() && outcome->value("state", json()) == "unavailable";
      probe = !is_status && !outcome && outcome.error().code == kUnavailable && probed_generation_ != generation;
      // Marks the check as under way, so a burst of "unavailable" errors starts one probe, not one
      // each.
      if (probe) probed_generation_ = generation;
      entry->second.outcome = std::move(outcome);
      matched = true;
    }
  }
  if (!matched) log_index("answer_unmatched");
  if (retire) retire_child(generation);
  if (probe) start_probe(generation);
}

void IndexClient::handle_oversized_line(std::uint64_t generation, std::string_view prefix) {
  // The waiting call learns at once that its answer could not be taken, instead of waiting out
  // its time-out.
  auto id = leading_id(prefix);
  if (!id) return;
  std::lock_guard lock(client_mutex_);
  auto entry = pending_.find(*id);
  if (entry != pending_.end() && generation == generation_ && !entry->second.outcome) {
    entry->second.outcome = std::unexpected(internal_error());
  }
}

void IndexClient::end_of_output(std::uint64_t generation) {
  std::optional<ChildProcess> child;
  {
    std::lock_guard lock(client_mutex_);
    // A deliberate stop has already left Running, and a replaced child has an older generation. In
    // both cases somebody else is in charge, and restarting here would add a second child.
    if (generation != generation_ || status_ != ServiceStatus::Running) return;
    status_ = ServiceStatus::Restarting;
    fail_pending_locked(restarting_error());
    std::lock_guard child_lock(child_mutex_);
    // Taken out under the lock and waited for without it. A retire_child that comes later finds no
    // child to kill.
    child = std::exchange(child_, std::nullopt);
  }
  if (child) {
    if (auto code = wait_for_exit(*child, 1s)) {
      log_index("exited code=" + std::to_string(*code));
    } else {
      log_index("not_gone");
    }
    child.reset();  // one that is still there is reaped whenever it ends
  }
  supervise_restarts();
}

void IndexClient::retire_child(std::uint64_t generation) {
  std::lock_guard lock(client_mutex_);
  if (generation != generation_ || status_ != ServiceStatus::Running) return;
  log_index("child_unavailable");
  std::lock_guard child_lock(child_mutex_);
  if (child_) child_->kill();
}

void IndexClient::start_probe(std::uint64_t generation) {
  // Needs its own thread: the caller is the reader thread, which would otherwise wait for an
  // answer that only it can read.
  start_detached("zonte-index-probe", [self = shared_from_this(), generation] {
    self->send_request("status", std::nullopt, 5s);  // its answer is looked at by read_answers
    std::lock_guard lock(self->client_mutex_);
    // A later "unavailable" of the same child is checked again.
    if (self->probed_generation_ == generation) self->probed_generation_ = 0;
  });
}

// ---- stopping and switching ----

void IndexClient::stop_child(const IndexError& error) {
  std::optional<ChildProcess> child;
  {
    std::lock_guard lock(client_mutex_);
    // Waiting calls are released before the child is, so they need not sit through the seconds a
    // stubborn child may take.
    fail_pending_locked(error);
    std::lock_guard child_lock(child_mutex_);
    child = std::exchange(child_, std::nullopt);
  }
  // No child, for instance when already off or between restarts: nothing is stopped and no
  // "stopped" line is logged.
  if (!child) return;
  {
    std::lock_guard lock(input_mutex_);
    stdin_.reset();  // the index program ends when its input ends
  }
  const auto start = clock_->now();
  bool killed = false;
  if (!wait_for_exit(*child, 2s)) {
    killed = true;
    if (!child->kill()) log_index("kill_failed");
    if (!wait_for_exit(*child, 1s)) log_index("not_gone");
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - start).count();
  log_index("stopped ms=" + std::to_string(ms) + " killed=" + (killed ? "true" : "false"));
  child.reset();
}

void IndexClient::stop_service() {
  {
    std::lock_guard lock(client_mutex_);
    if (status_ == ServiceStatus::Stopped) return;
    // Set before the child is touched, so that end_of_output sees a status other than Running and
    // does not restart it. The lock is dropped because stop_child takes it again.
    status_ = ServiceStatus::Stopped;
  }
  stop_child(unavailable_error());
}

void IndexClient::close_notifications() {
  std::lock_guard lock(notify_mutex_);
  notifications_closed_ = true;
}

std::expected<void, IndexError> IndexClient::switch_off() {
  {
    std::lock_guard lock(client_mutex_);
    if (status_ == ServiceStatus::Stopped) return std::unexpected(unavailable_error());
    // Switching off twice is allowed: the second time there is no child to stop, but the files are
    // deleted again.
    status_ = ServiceStatus::Off;
  }
  stop_child(off_error());
  log_index("switched_off");
  return delete_index_files();
}

void IndexClient::switch_on() {
  std::lock_guard lock(client_mutex_);
  if (status_ != ServiceStatus::Off) return;
  // start_service_locked leaves Running, or Restarting when the spawn failed; Starting is never
  // seen outside this lock.
  status_ = ServiceStatus::Starting;
  start_service_locked();
  log_index("switched_on");
}

ServiceStatus IndexClient::pause_for_install() {
  // Must be read first, as stop_service overwrites it with Stopped.
  const ServiceStatus before = status();
  stop_service();
  return before;
}

void IndexClient::resume_after_failed_install(ServiceStatus before) {
  std::lock_guard lock(client_mutex_);
  if (status_ != ServiceStatus::Stopped) return;  // something changed it during the install
  if (before == ServiceStatus::Running || before == ServiceStatus::Restarting) {
    start_service_locked();
    // After a failed spawn the status is Restarting and the restart loop has taken over, so
    // nothing is "resumed" yet.
    if (status_ == ServiceStatus::Running) log_index("resumed");
  } else {
    status_ = before;
  }
}

// ---- index files ----

std::expected<void, IndexError> IndexClient::delete_index_files() {
  static constexpr std::string_view kFiles[] = {"meetings.sqlite", "meetings.sqlite-wal", "meetings.sqlite-shm",
                                                "vectors.sqlite",  "vectors.sqlite-wal",  "vectors.sqlite-shm"};
  const std::filesystem::path folder = index_folder();
  int removed = 0;
  // Keeps the first failure in the order of kFiles; later files are still tried. A file that does
  // not exist is no failure and is not counted.
  std::optional<std::pair<std::string_view, int>> failure;
  // Without an index folder there is nothing of ours to remove; bare names would hit whatever
  // lies in the working folder.
  for (std::string_view name : folder.empty() ? std::span<const std::string_view>() : std::span(kFiles)) {
    const std::filesystem::path file = folder / name;
    if (::unlink(file.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT && !failure) {
      // errno is copied now because the next unlink may overwrite it.
      failure = std::pair{name, errno};
    }
  }
  if (!failure) {
    log_index("deleted n=" + std::to_string(removed));
    return {};
  }
  const std::string_view kind = error_kind_word(failure->second);
  log_index("delete_failed kind=" + std::string(kind));
  return std::unexpected(delete_failed_error(failure->first, kind));
}

}  // namespace zonte::index
