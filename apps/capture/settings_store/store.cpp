/*
 * Keeps a store's keys as one JSON object in memory between open and save. Changes made with set
 * reach the disk only through save, which writes every key, including those this program never
 * touched.
 */
#include "apps/capture/settings_store/store.h"

#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"
#include "platform/core/json_strict.h"

namespace zonte::settings_store {

namespace {
constexpr size_t kMaxStoreBytes = 1u << 20;
}

std::expected<Store, std::string> Store::open(const std::filesystem::path& folder, std::string_view file_name) {
  if (folder.empty()) return std::unexpected(std::string(file_name) + ": the app data folder cannot be found");
  std::filesystem::path path = folder / file_name;
  nlohmann::json keys = nlohmann::json::object();
  if (auto text = read_whole_file(path, kMaxStoreBytes)) {
    // Any other content leaves `keys` the empty object made above, so get and set can rely on an
    // object.
    if (auto parsed = parse_json_strict(*text); parsed && parsed->is_object()) keys = std::move(*parsed);
  }
  return Store(std::move(path), std::move(keys));
}

std::optional<nlohmann::json> Store::get(std::string_view key) const {
  auto it = keys_.find(key);
  if (it == keys_.end()) return std::nullopt;
  // Hands out a copy, so changing it does not change the store.
  return *it;
}

void Store::set(std::string_view key, nlohmann::json value) { keys_[std::string(key)] = std::move(value); }

std::expected<void, std::string> Store::save() const {
  const std::string name = path_.filename().string();
  if (auto made = create_private_folder(path_.parent_path()); !made) {
    return std::unexpected(name + ": cannot be saved (" + made.error().class_text() + ")");
  }
  // For "detect.json" the temporary name is "detect.json.tmp".
  auto written = atomic_write(path_, keys_.dump(2) + "\n", {.temp_name = name + ".tmp"});
  if (!written) return std::unexpected(name + ": cannot be saved (" + written.error().error.class_text() + ")");
  return {};
}

}  // namespace zonte::settings_store
