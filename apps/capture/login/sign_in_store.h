#pragma once
// The sign-in store: the few secrets that survive a restart (the saved sign-in's refresh token,
// the hosted-account key), one sealed file per entry, "<service>--<account>.bin", in the folder
// "saved-sign-in" of the app-data folder. Entries are sealed for this user on this machine
// (platform/core/seal.h). Every operation blocks on file and sealing work: run it on the
// blocking pool or a thread of its own, never on the UI thread.
//
// No lock of its own: writers and deleters hold LoginState's saveLock, and readers need none,
// because a write replaces the entry in one rename and so a reader sees the old or the new
// complete entry.

#include "platform/core/seal.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zonte::login {

inline constexpr std::string_view kStoreService = "com.quorvane.zonte.open.login";
inline constexpr std::string_view kGoogleAccount = "google-cloud";
inline constexpr std::string_view kMicrosoftAccount = "microsoft-cloud";
inline constexpr std::string_view kZonteAccount = "zonte-account";

inline constexpr std::string_view kStoreNotReady = "sign-in store not ready";
inline constexpr std::string_view kStoreTooLarge = "saved sign-in is too large";
inline constexpr std::string_view kStoreCannotSeal = "saved sign-in: the system could not seal it";
inline constexpr std::string_view kStoreUnreadable = "saved sign-in is unreadable";

// How entries are sealed: the per-user key file and what binds a blob to this user and machine.
struct Sealing {
  std::filesystem::path key_file;
  SealBinding binding;

  // The key in the app data folder ($XDG_DATA_HOME/com.quorvane.zonte.open/seal.key).
  static Sealing for_user(const std::filesystem::path& app_data);
};

// Layer 1: sealing. An unseal failure carries no text: each reader says it its own way.
std::expected<std::string, std::string> seal_bytes(const Sealing& sealing, std::string_view plain);
std::expected<std::string, std::monostate> unseal_bytes(const Sealing& sealing, std::string_view sealed);

// Layer 2: entry files in a given folder. A read gives nothing when there is no entry (file or
// folder missing).
std::string entry_file_name(std::string_view service, std::string_view account);
std::expected<std::optional<std::string>, std::string> read_sealed_entry(const Sealing& sealing,
                                                                         const std::filesystem::path& folder,
                                                                         std::string_view service,
                                                                         std::string_view account);
std::expected<void, std::string> write_sealed_entry(const Sealing& sealing, const std::filesystem::path& folder,
                                                    std::string_view service, std::string_view account,
                                                    std::string_view plain);
// Success also when there was no entry. Leftover temporary files of the entry (of any process)
// are swept whatever the outcome.
std::expected<void, std::string> delete_store_entry(const std::filesystem::path& folder, std::string_view service,
                                                    std::string_view account);

// Layer 3: the store folder, set once. Until then every guarded operation answers
// "sign-in store not ready".
class SignInStore {
 public:
  // The first call sets the folder and sealing; later calls change nothing.
  void init(std::filesystem::path folder, Sealing sealing);
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Only meaningful once ready().
  const std::filesystem::path& folder() const { return folder_; }
  const Sealing& sealing() const { return sealing_; }

  std::expected<void, std::string> put_store_entry(std::string_view service, std::string_view account,
                                                   std::string_view plain) const;
  // True when removed (also when there was none); false when not ready or the delete failed.
  bool remove_store_entry(std::string_view service, std::string_view account) const;
  std::expected<std::optional<std::string>, std::string> read_store_entry(std::string_view service,
                                                                          std::string_view account) const;

 private:
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  std::filesystem::path folder_;
  Sealing sealing_;
};

// The process-wide store that start-up initialises.
SignInStore& sign_in_store();
// Start-up: sets the process-wide store to `folder` ("<app data>/saved-sign-in"), sealing with
// the user's key in the app data folder resolved from the environment.
void init_sign_in_store(const std::filesystem::path& folder);
void init_sign_in_store(const std::filesystem::path& folder, Sealing sealing);
std::expected<void, std::string> put_store_entry(std::string_view service, std::string_view account,
                                                 std::string_view plain);
bool remove_store_entry(std::string_view service, std::string_view account);

}  // namespace zonte::login
