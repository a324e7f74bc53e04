/*
 * Turns the AI setup, the Documents path and the saved sign-in state into what a sync and the
 * status page work from. storage_status reads the sign-in and the latch first, then asks
 * storage_setup whether storage is configured, and only then has storage_since fix the
 * first-configured time. resolve_meeting_folder takes the events path from that same setup and
 * checks a name as text before it touches the disk. Missing setup or a refused name comes back as
 * an empty optional or an error string.
 */
#include "meeting_storage/storage_setup.h"

#include "login/state.h"
#include "meeting_storage/atomic_write.h"
#include "meeting_storage/storage_state.h"
#include "platform/core/app.h"
#include "platform/core/folders.h"
#include "setup/ai_state.h"

#include <chrono>
#include <limits>
#include <system_error>

namespace zonte::meeting_storage {

namespace {

constexpr std::string_view kSinceFile = "meeting-storage.json";

std::int64_t now_seconds() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 counts as 0, so a newly written time is not negative.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// "since" of the file when it is one JSON object with an integer "since" that fits 64 signed bits.
std::optional<std::int64_t> read_since(const std::filesystem::path& file) {
  auto text = read_utf8_file(file, kMaxRecordBytes);
  // The parser would skip a leading byte order mark, so it is refused here by hand.
  if (!text || text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto since = value.find("since");
  if (since == value.end()) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so -5 leaves here while 42 goes on to the
  // range test below. 42.0 is a float and passes neither test.
  if (since->is_number_integer() && !since->is_number_unsigned()) return since->get<std::int64_t>();
  if (since->is_number_unsigned()) {
    auto u = since->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace

nlohmann::json to_json(const StorageStatus& status) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  nlohmann::json out = nlohmann::json::object();
  out["configured"] = status.configured;
  out["signedIn"] = status.signed_in;
  out["latched"] = text_or_null(status.latched);
  out["account"] = text_or_null(status.account);
  out["container"] = text_or_null(status.container);
  return out;
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // The explicit length 4 keeps the NUL in the set; without it the view would end before that
  // character.
  if (name.find_first_of(std::string_view("/:\\\0", 4)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::optional<StorageSetup> storage_setup(App& app) {
  auto setup = setup::load_ai_setup(app);
  if (!setup || !setup->meeting_storage) return std::nullopt;
  const std::filesystem::path& documents = app.folders().documents;
  if (documents.empty()) return std::nullopt;
  return StorageSetup{setup->meeting_storage->account, setup->meeting_storage->container,
                      setup->meeting_storage->audio, &app, documents / "Zonte" / "events"};
}

// A missing or unusable file is replaced with the current time, while a readable value is returned
// and the file left alone. If saving fails the caller still gets the current time, so the next
// call may give a later one.
std::int64_t storage_since(App& app) {
  const std::int64_t now = now_seconds();
  auto folder = app_data_folder(app);
  if (!folder) return now;
  if (auto since = read_since(*folder / kSinceFile)) return *since;
  [[maybe_unused]] auto made = create_private_folder(*folder);
  const std::string written = "{ \"since\": " + std::to_string(now) + " }\n";
  if (!replace_file(*folder, kSinceFile, written)) storage_log("the first-configured time could not be saved");
  return now;
}

std::expected<std::filesystem::path, std::string> resolve_meeting_folder(const StorageSetup& setup,
                                                                          std::string_view name) {
  if (!is_plain_folder_name(name)) return std::unexpected(std::string(kNotPlainName));
  std::error_code error;
  // The events folder is resolved first, so a link higher up in the path does not make the parent
  // comparison below fail. canonical also fails when the path does not exist.
  const std::filesystem::path events = std::filesystem::canonical(setup.events_folder, error);
  if (error) return std::unexpected(std::string(kNoEventsFolder));
  const std::filesystem::path folder = std::filesystem::canonical(events / std::filesystem::path(std::string(name)), error);
  if (error) return std::unexpected(std::string(kNoSuchFolder));
  // A link that leads elsewhere, or a name the file system folds into another one, is not this
  // folder of the events folder.
  if (!folder.has_parent_path() || folder.parent_path() != events || folder.filename().string() != name)
    return std::unexpected(std::string(kOutsideEvents));
  return folder;
}

StorageStatus storage_status(App& app) {
  auto& login = app.state<login::LoginState>();
  bool signed_in = false;
  {
    std::lock_guard lock(login.data_mutex);
    signed_in = login.data.config.has_value() && login.data.config->provider == oauth::IdentityProvider::microsoft &&
                login.data.status == login::SignInStatus::signedIn;
  }
  std::optional<std::string> latched;
  {
    auto& state = app.state<StorageState>();
    // latch_mutex is taken before data_mutex here; code that needs both must keep this order or
    // risk a deadlock.
    std::lock_guard latch_lock(state.latch_mutex);
    std::uint64_t generation = 0;
    {
      std::lock_guard login_lock(login.data_mutex);
      generation = login.data.generation;
    }
    // A latch from generation 3 is not reported once the sign-in is at 4, though it stays stored.
    if (state.latch && state.latch->generation == generation) latched = state.latch->code;
  }
  auto setup = storage_setup(app);
  if (!setup) return StorageStatus{};
  StorageStatus status{true, signed_in, std::move(latched), setup->account, setup->container};
  // Called for its side effect: the first status query that finds storage configured records the
  // time.
  storage_since(app);
  return status;
}

}  // namespace zonte::meeting_storage
