/*
 * Builds the fixture for storage tests: a fake app with its states registered, plus helpers that
 * put configuration and meeting files on disk. A test usually constructs the rig, writes ai.json
 * through configure, sets the sign-in, creates meeting folders and then drives a coroutine to its
 * end with run. Everything works through the one public app member, whose folders decide where the
 * files go and whose states hold the login data.
 */
#pragma once
// A FakeApp with the states storage sync reaches (the sign-in, the AI setup, StorageState with
// test options), ai.json with or without a meetingStorage block, a sign-in set straight in
// LoginState, and meeting folders written as the page writes them.

#include "login/state.h"
#include "meeting_storage/storage_state.h"
#include "platform/core/fake_app.h"
#include "setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace zonte::meeting_storage::testing {

// The first literal leaves the outer object open so that the optional block can be appended, and
// the last "}" closes it. The arguments go in unescaped, so a quote or backslash in them would
// break the JSON.
inline std::string ai_json(bool storage, bool audio = false, std::string account = "acme",
                           std::string container = "meetings") {
  std::string text =
      R"({"vendor":"azure","azure":{"endpoint":"https://acme.cognitiveservices.azure.com","scope":"https://cognitiveservices.azure.com/.default","region":"swedencentral"},"signIn":{})";
  if (storage) {
    text += R"(,"meetingStorage":{"vendor":"azure","account":")" + account + R"(","container":")" + container +
            R"(","audio":)" + (audio ? "true" : "false") + "}";
  }
  return text + "}";
}

// Creates missing parent folders and replaces an existing file.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string meeting_json(std::string recorded_by = "zonte-open", std::string started_at = "2024-05-01T08:00:00Z") {
  return R"({"title":"Team","recordedBy":")" + recorded_by + R"(","startedAt":")" + started_at + R"("})";
}

class StorageRig {
 public:
  explicit StorageRig(StorageOptions options = {}) {
    app.states().manage(std::make_shared<login::LoginState>());
    app.states().manage(std::make_shared<setup::AiState>());
    app.states().manage(std::make_shared<StorageState>(std::move(options)));
  }

  // The file is written before forget_ai_setup, so whatever reads it after that call finds the new
  // text.
  void configure(bool storage, bool audio = false) {
    write_file(app.folders().app_config / "ai.json", ai_json(storage, audio));
    setup::forget_ai_setup(app);
  }
  // Sets the configuration and status under the data mutex but leaves the generation as it was;
  // call new_sign_in to move that on.
  void sign_in(oauth::IdentityProvider provider, login::SignInStatus status = login::SignInStatus::signedIn) {
    auto& login = app.state<login::LoginState>();
    std::lock_guard lock(login.data_mutex);
    login.data.config = login::SignInConfig{"tenant", {}, {}, provider};
    login.data.status = status;
  }
  // A new sign-in: the generation moves on.
  void new_sign_in() {
    auto& login = app.state<login::LoginState>();
    std::lock_guard lock(login.data_mutex);
    ++login.data.generation;
  }

  std::filesystem::path events() const { return app.folders().documents / "Zonte" / "events"; }
  std::filesystem::path since_file() const { return app.folders().app_config / "meeting-storage.json"; }

  // A meeting folder with "meeting.json" and the given files.
  std::filesystem::path meeting(const std::string& name, const std::map<std::string, std::string>& files = {},
                                std::string meeting = meeting_json()) {
    auto folder = events() / name;
    std::filesystem::create_directories(folder);
    write_file(folder / "meeting.json", meeting);
    // These come after meeting.json, so an entry of that name replaces the default. A name such as
    // "audio/a.txt" works too, as write_file creates the subfolder.
    for (const auto& [file, text] : files) write_file(folder / file, text);
    return folder;
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // Blocks the calling thread until the task ends and rethrows its exception. The runtime must
    // be running on another thread, or get would never return.
    return boost::asio::co_spawn(app.runtime(), std::move(task), boost::asio::use_future).get();
  }

  FakeApp app;
};

}  // namespace zonte::meeting_storage::testing
