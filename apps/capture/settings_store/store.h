#pragma once
// A settings store file: one JSON object of keys in the app-data folder ("detect.json",
// "calendar.json"). Opening reads the file once; `set` changes the copy in memory and `save`
// writes the whole object back with the atomic write, so other keys of the file survive and a
// crash leaves the old or the new file, never half of one.

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::settings_store {

class Store {
 public:
  // Fails only when there is no folder to keep the file in. A missing file is an empty store;
  // a file that is not a JSON object (damaged, unreadable) is treated as empty too, so the next
  // save replaces it instead of every save failing on it.
  static std::expected<Store, std::string> open(const std::filesystem::path& folder, std::string_view file_name);

  std::optional<nlohmann::json> get(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  // Creates the folder (0700) when needed and writes the file (0600); the failure's text names
  // the file and the cause.
  std::expected<void, std::string> save() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  Store(std::filesystem::path path, nlohmann::json keys) : path_(std::move(path)), keys_(std::move(keys)) {}
  std::filesystem::path path_;
  nlohmann::json keys_;
};

}  // namespace zonte::settings_store
