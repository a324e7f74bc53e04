/*
 * Turns the text of the setup file into a checked AiSetup, or into the first error met.
 * parse_ai_setup parses the JSON, picks the vendor's check, and for Google and Azure goes on to
 * the sign-in and storage checks; a hosted account returns before those. The checks read the JSON
 * through member and as_string, which turn a missing or wrongly typed value into null, so each
 * check decides for itself whether that is an error. read_ai_json supplies the text, either from
 * the file or from the built-in default.
 */
#include "setup/ai_setup.h"

#include "platform/core/atomic_write.h"
#include "platform/core/json_strict.h"
#include "setup/build_config.h"
#include "setup/text_trim.h"

#include <algorithm>

namespace zonte::setup {
namespace {

using nlohmann::json;

bool is_lower_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// True for empty text, so callers that need at least one character test for that themselves.
bool all_of(std::string_view text, bool (*allowed)(char)) {
  return std::all_of(text.begin(), text.end(), allowed);
}

// The member `key` of `object`, or null when `object` is no object or lacks it: a missing
// member and a member set to null read alike wherever the file's rules say so.
const json& member(const json& object, std::string_view key) {
  // Static, because a reference to it is returned. Otherwise the result points into `object`,
  // which must outlive it.
  static const json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// Points into `value` and copies nothing; null for any other type, JSON null included.
const std::string* as_string(const json& value) {
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

std::expected<json, SetupError> parse_setup_json(std::string_view text) {
  StrictJsonOptions options;
  options.allow_duplicate_keys = true;  // the last value wins, as in any JSON object
  options.check_int64 = false;          // numbers play no part in the setup
  auto parsed = parse_json_strict(text, options);
  if (!parsed) return std::unexpected(SetupError::text("not valid JSON"));
  return std::move(*parsed);
}

bool is_https_domain(const std::string& text) {
  constexpr std::string_view scheme = "https://";
  // The rest must be a bare domain name, so a port, a path, a trailing slash or a capital letter
  // is refused.
  return text.starts_with(scheme) && is_domain_name(std::string_view(text).substr(scheme.size()));
}

std::expected<AiSetup, SetupError> check_zonte(const json& root) {
  // `contains` is used instead of `member`, so even "signIn": null is refused. This and the
  // storage test come before the loop below, which would otherwise answer with its general text.
  if (root.contains("signIn")) return std::unexpected(SetupError::text("a Zonte account has no sign-in"));
  if (root.contains("meetingStorage")) {
    return std::unexpected(SetupError::text("a Zonte account has no meeting storage"));
  }
  for (const auto& [key, value] : root.items()) {
    if (key != "vendor" && key != "zonte") {
      return std::unexpected(SetupError::text("a Zonte account setup holds only a vendor and a zonte block"));
    }
  }
  const json& block = member(root, "zonte");
  if (!block.is_object()) return std::unexpected(SetupError::text("no zonte block"));
  const std::string* server = as_string(member(block, "server"));
  if (server == nullptr) return std::unexpected(SetupError::text("the Zonte account needs a server address"));
  if (!is_https_domain(*server)) {
    return std::unexpected(SetupError::text("the Zonte account server must be https://<host> with no path"));
  }
  ZonteVendor vendor{*server, std::nullopt};
  // Looked up with `find`, so a missing site is fine but "site": null is an error. Other members
  // of the block, such as "key", are not looked at here.
  if (auto site = block.find("site"); site != block.end()) {
    if (!site->is_string() || !is_https_domain(site->get_ref<const std::string&>())) {
      return std::unexpected(SetupError::text("the Zonte account website must be https://<host> with no path"));
    }
    vendor.site = site->get<std::string>();
  }
  return AiSetup{std::nullopt, std::nullopt, std::move(vendor)};
}

std::expected<GoogleVendor, SetupError> check_google(const json& root) {
  const json& block = member(root, "google");
  // A missing block, a block that is no object and a project that is no string all end up as null
  // here and give the missing-project error.
  const std::string* project = as_string(member(block, "project"));
  if (project == nullptr) return std::unexpected(SetupError::missing_project());
  std::string_view trimmed = trim_unicode_space(*project);
  if (trimmed.empty()) return std::unexpected(SetupError::missing_project());
  // The limit counts bytes after trimming. Capital letters are refused, not lowered.
  if (trimmed.size() > 100 || !all_of(trimmed, [](char c) {
        return is_lower_digit(c) || c == '-' || c == '.' || c == ':';
      })) {
    return std::unexpected(SetupError::text("the project id has characters a project id cannot have"));
  }
  // Only a string other than "eu" is refused; a missing location or one of another type, such as
  // 7, is passed over.
  if (const std::string* location = as_string(member(block, "location")); location && *location != "eu") {
    return std::unexpected(SetupError::text("only the eu location is supported"));
  }
  return GoogleVendor{std::string(trimmed)};
}

// Checks endpoint, scope, region, chat name, voice endpoint and phrase list in that order and
// stops at the first error. The voice check compares with `vendor.host`, so the endpoint must be
// read before it.
std::expected<AzureVendor, SetupError> check_azure(const json& root) {
  const json& block = member(root, "azure");
  if (!block.is_object()) return std::unexpected(SetupError::text("no azure block"));
  AzureVendor vendor;

  constexpr std::string_view scheme = "https://";
  const std::string suffix = "." + std::string(kAzureHostSuffix);
  const std::string* endpoint = as_string(member(block, "endpoint"));
  bool endpoint_ok = false;
  if (endpoint && endpoint->starts_with(scheme) && endpoint->size() > scheme.size() + suffix.size() &&
      endpoint->ends_with(suffix)) {
    std::string_view name = std::string_view(*endpoint).substr(
        scheme.size(), endpoint->size() - scheme.size() - suffix.size());
    // A dot is not allowed, so the name is a single label: "a.b" is refused.
    endpoint_ok = name.size() <= 64 && all_of(name, [](char c) { return is_lower_digit(c) || c == '-'; });
    // Also set for a refused name, but then the return below drops the whole vendor.
    vendor.host = std::string(name) + suffix;
  }
  if (!endpoint_ok) {
    return std::unexpected(SetupError::text("the Azure endpoint must be https://<name>" + suffix));
  }
  const std::string* scope = as_string(member(block, "scope"));
  if (scope == nullptr || *scope != kAzureDefaultScope) {
    return std::unexpected(SetupError::text("the Azure scope must be " + std::string(kAzureDefaultScope)));
  }
  const std::string* region = as_string(member(block, "region"));
  if (region == nullptr || *region != "swedencentral") {
    return std::unexpected(SetupError::text("only the swedencentral region is supported"));
  }
  vendor.region = *region;

  // A missing "deployments", a missing "chat" and "chat": null all leave the name unset; an empty
  // string is an error.
  const json& chat = member(member(block, "deployments"), "chat");
  if (!chat.is_null()) {
    const std::string* name = as_string(chat);
    if (name == nullptr || name->empty() || name->size() > 64 || !all_of(*name, [](char c) {
          return is_lower_digit(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
        })) {
      return std::unexpected(SetupError::text("the chat deployment name has characters a deployment name cannot have"));
    }
    vendor.chat = *name;
  }

  const json& voice_live = member(block, "voiceLive");
  // An endpoint that is no string counts as absent. One that is a string must name the same host
  // as the endpoint above, character for character.
  if (const std::string* voice = as_string(member(voice_live, "endpoint"))) {
    if (*voice != "wss://" + vendor.host + "/voice-live/realtime") {
      return std::unexpected(SetupError::text("the Azure voice endpoint must be wss://<same name>" + suffix +
                                              "/voice-live/realtime"));
    }
    vendor.voice_endpoint = *voice;
  }
  // Missing or null leaves the list empty. A single entry that is no string refuses the whole
  // setup.
  const json& phrases = member(voice_live, "phraseList");
  if (!phrases.is_null()) {
    if (!phrases.is_array()) return std::unexpected(SetupError::text("the phrase list must be strings"));
    for (const json& phrase : phrases) {
      if (!phrase.is_string()) return std::unexpected(SetupError::text("the phrase list must be strings"));
      vendor.phrase_list.push_back(phrase.get<std::string>());
    }
  }
  return vendor;
}

// `google` tells which AI vendor was chosen. The identity provider follows from it, and a provider
// named in the file may only confirm that choice. A missing signIn block still gives a
// SignInSetup, with no domain.
std::expected<SignInSetup, SetupError> check_sign_in(const json& root, bool google) {
  const json& block = member(root, "signIn");
  const json& provider = member(block, "provider");
  SignInSetup sign_in{std::nullopt, google ? oauth::IdentityProvider::google : oauth::IdentityProvider::microsoft};
  if (!provider.is_null()) {
    const std::string* word = as_string(provider);
    if (word && (*word == "google" || *word == "microsoft")) {
      bool wants_google = *word == "google";
      if (wants_google != google) {
        return std::unexpected(SetupError::text(
            "signing in with " + *word + " for " + (google ? "Google" : "Azure") + " AI is not supported yet"));
      }
    } else {
      return std::unexpected(SetupError::text("unknown sign-in provider"));
    }
  }
  if (const std::string* domain = as_string(member(block, "domain"))) {
    std::string_view trimmed = trim_unicode_space(*domain);
    // A domain of white space only stays unset, so readers never meet an empty one.
    if (!trimmed.empty()) sign_in.domain = std::string(trimmed);
  }
  return sign_in;
}

bool is_container_name(std::string_view name) {
  // Comes first because front() and back() below need a name that is not empty.
  if (name.size() < 3 || name.size() > 63) return false;
  if (!all_of(name, [](char c) { return is_lower_digit(c) || c == '-'; })) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  return name.find("--") == std::string_view::npos;
}

std::expected<std::optional<MeetingStorage>, SetupError> check_storage(const json& root) {
  const json& block = member(root, "meetingStorage");
  // A success with no storage: the outer `expected` holds an empty optional, which is different
  // from an error.
  if (block.is_null()) return std::nullopt;
  if (!block.is_object()) return std::unexpected(SetupError::text("meetingStorage: must be an object"));
  const std::string* vendor = as_string(member(block, "vendor"));
  if (vendor == nullptr || *vendor != "azure") {
    return std::unexpected(SetupError::text("meetingStorage: the vendor must be azure"));
  }
  const std::string* account = as_string(member(block, "account"));
  if (account == nullptr || account->size() < 3 || account->size() > 24 || !all_of(*account, is_lower_digit)) {
    return std::unexpected(SetupError::text("meetingStorage: the account must be 3 to 24 lowercase letters and digits"));
  }
  const std::string* container = as_string(member(block, "container"));
  if (container == nullptr || !is_container_name(*container)) {
    return std::unexpected(SetupError::text(
        "meetingStorage: the container must be 3 to 63 lowercase letters, digits and single hyphens, "
        "starting and ending with a letter or digit"));
  }
  MeetingStorage storage{*account, *container, false};
  // `find` lets a missing member keep the default false, while "audio": null is refused.
  if (auto audio = block.find("audio"); audio != block.end()) {
    if (!audio->is_boolean()) return std::unexpected(SetupError::text("meetingStorage: audio must be true or false"));
    storage.audio = audio->get<bool>();
  }
  return storage;
}

}  // namespace

std::expected<AiSetup, SetupError> parse_ai_setup(std::string_view text) {
  auto parsed = parse_setup_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json& root = *parsed;
  const std::string* vendor = as_string(member(root, "vendor"));
  if (vendor == nullptr) return std::unexpected(SetupError::text("no vendor"));
  // Returns here because check_zonte has already refused sign-in and storage.
  if (*vendor == "zonte") return check_zonte(root);
  // This empty GoogleVendor only fills the variant; both branches that go on replace it.
  AiSetup setup{std::nullopt, std::nullopt, GoogleVendor{}};
  bool google = false;
  if (*vendor == "google") {
    auto checked = check_google(root);
    if (!checked) return std::unexpected(checked.error());
    setup.vendor = std::move(*checked);
    google = true;
  } else if (*vendor == "azure") {
    auto checked = check_azure(root);
    if (!checked) return std::unexpected(checked.error());
    setup.vendor = std::move(*checked);
  } else {
    return std::unexpected(SetupError::text("unknown vendor"));
  }
  auto sign_in = check_sign_in(root, google);
  if (!sign_in) return std::unexpected(sign_in.error());
  setup.sign_in = std::move(*sign_in);
  auto storage = check_storage(root);
  if (!storage) return std::unexpected(storage.error());
  setup.meeting_storage = std::move(*storage);
  return setup;
}

std::string default_ai_setup_text() {
  return R"({"vendor":"zonte","zonte":{"site":")" + std::string(kDefaultAccountSite) + R"(","server":")" +
         std::string(kDefaultAccountServer) + R"("}})";
}

std::expected<std::string, std::string> read_ai_json(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return default_ai_setup_text();
  auto text = read_whole_file(*folder / "ai.json");
  if (!text) {
    // Only a missing file means the default. Any other failure is reported, so a company's
    // unreadable setup is not silently replaced by the hosted account.
    if (text.error().not_found()) return default_ai_setup_text();
    return std::unexpected(std::string(kCannotRead));
  }
  if (!is_valid_utf8(*text)) return std::unexpected(std::string(kCannotRead));
  return std::move(*text);
}

// Accepts lowercase ASCII names of at least two labels. The loop takes one label per round: "a.b"
// gives "a", then "b", and ends when no dot is left. With "acme.example." the last round starts at
// the end of the text, finds an empty label and refuses it.
bool is_domain_name(std::string_view text) {
  if (text.size() > 253 || text.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!all_of(label, [](char c) { return is_lower_digit(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Looks only at zonte.key. The vendor, the server and the rest of the setup are not checked, so a
// key can come back from a text that parse_ai_setup refuses.
std::expected<std::string, std::string> parse_account_key(std::string_view text) {
  auto parsed = parse_setup_json(text);
  // The message may be read directly, as parse_setup_json fails only with a text.
  if (!parsed) return std::unexpected(*parsed.error().message);
  const std::string* key = as_string(member(member(*parsed, "zonte"), "key"));
  if (key == nullptr) return std::unexpected(std::string("the Zonte account needs a key"));
  // The range leaves out the space (32), control characters and every byte of a non-ASCII
  // character, whether `char` is signed or not.
  bool printable = all_of(*key, [](char c) { return c >= 33 && c <= 126; });
  if (key->size() < 10 || !key->starts_with(ACCOUNT_KEY_PREFIX) || !printable) {
    return std::unexpected(std::string("the Zonte account key is not an account key"));
  }
  return *key;
}

std::string ai_setup_status_text(const SetupError& error) {
  // Must come first: this error has no message for the line below to read.
  if (error.is_missing_project()) return "Add the Google Cloud project (ai.json)";
  return "ai.json: " + *error.message + ". Fix it, then restart Zonte";
}

std::optional<std::string> account_site_host(const ZonteVendor& vendor) {
  if (!vendor.site) return std::nullopt;
  std::string_view site = *vendor.site;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (site.starts_with(scheme)) {
      site.remove_prefix(scheme.size());
      break;
    }
  }
  return std::string(site);
}

}  // namespace zonte::setup
