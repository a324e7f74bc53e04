/*
 * Reads the OAuth client registrations from "oauth-clients.json" and writes setup files. Text
 * flows from read_oauth_clients into a parser for Google or Microsoft, and both parsers look their
 * members up through the same two helpers. Read and parse failures collapse into "no clients" on
 * the way, while write_setup_file reports its errors as text.
 */
#include "setup/oauth_clients.h"

#include "oauth/provider.h"
#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"
#include "platform/core/json_strict.h"

namespace zonte::setup {
namespace {

using nlohmann::json;

// Absent text and text that fails to parse both become an empty object, so the parsers only have
// to deal with missing members.
json parse_or_empty(const std::optional<std::string>& text) {
  if (!text) return json::object();
  StrictJsonOptions options;
  options.allow_duplicate_keys = true;
  options.check_int64 = false;
  auto parsed = parse_json_strict(*text, options);
  return parsed ? std::move(*parsed) : json::object();
}

// The result points into `root` and is valid only while `root` lives. Null covers a missing block
// or key and a wrong type; an empty string comes back non-null, so callers must test for it.
const std::string* string_member(const json& root, std::string_view block, std::string_view key) {
  if (!root.is_object()) return nullptr;
  auto b = root.find(block);
  if (b == root.end() || !b->is_object()) return nullptr;
  auto v = b->find(key);
  if (v == b->end() || !v->is_string()) return nullptr;
  return v->get_ptr<const std::string*>();
}

}  // namespace

std::optional<std::string> read_oauth_clients(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  auto text = read_whole_file(*folder / "oauth-clients.json");
  // An empty file passes and yields "", which differs from nothing.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<oauth::OAuthClient> parse_google_clients(const std::optional<std::string>& text) {
  json root = parse_or_empty(text);
  const std::string* id = string_member(root, "google", "clientId");
  const std::string* secret = string_member(root, "google", "clientSecret");
  if (id == nullptr || id->empty() || secret == nullptr || secret->empty()) return std::nullopt;
  return oauth::OAuthClient{*id, *secret};
}

std::expected<MicrosoftClients, std::string> parse_microsoft_clients(const std::optional<std::string>& text) {
  json root = parse_or_empty(text);
  const std::string* tenant = string_member(root, "microsoft", "tenantId");
  const std::string* client = string_member(root, "microsoft", "clientId");
  // Missing or non-string ids stop here; strings of the wrong form, such as "not-a-guid", get the
  // second message.
  if (tenant == nullptr || client == nullptr) return std::unexpected(std::string(kNoMicrosoftSignIn));
  if (!oauth::is_guid(*tenant) || !oauth::is_guid(*client)) {
    return std::unexpected(std::string(kMicrosoftIdsNotGuids));
  }
  return MicrosoftClients{*tenant, *client};
}

std::vector<oauth::OAuthClient> calendar_google_clients(const App& app) {
  auto client = parse_google_clients(read_oauth_clients(app_data_folder(app)));
  if (!client) return {};
  return {std::move(*client)};
}

std::expected<void, std::string> write_setup_file(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view text) {
  // The folder has to exist first, since the temporary file is created inside it.
  if (auto made = create_private_folder(folder); !made) return std::unexpected(made.error().class_text());
  AtomicWriteOptions options;
  options.temp_name = hidden_temp_name(name);
  options.mode = 0600;
  if (auto written = atomic_write(folder / name, text, options); !written) {
    return std::unexpected(written.error().error.class_text());
  }
  return {};
}

}  // namespace zonte::setup
