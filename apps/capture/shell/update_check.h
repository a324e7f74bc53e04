#pragma once
// Which update feed is asked and what it offers. The feed is the build's own, or a server the
// caller names (with a bearer token that goes to that server's own host only). A release
// description is a JSON object:
//   {"version": "0.2.0", "notes": "..." | null,
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<minisig, base64>"}}}
// and a feed with nothing to offer may answer 204.

#include "apps/capture/shell/minisign.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::shell {

inline constexpr std::string_view kNoUpdateFeed = "no update feed in this build";
inline constexpr std::string_view kFeedPath =
    "/gw/app/update?target={{target}}&arch={{arch}}&current_version={{current_version}}";

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the build's own feed
  std::string pubkey;                  // base64 of a minisign public-key block
  std::string current_version;         // "0.1.0"
  std::string target = "linux";
  std::string arch = "x86_64";
  // Tests only: a CA file that replaces the system's store. The program never sets it.
  std::filesystem::path ca_file;
};

struct Updater {
  std::vector<std::string> endpoints;  // with the {{...}} fields still in them
  MinisignPublicKey key;
  std::optional<std::string> bearer_token;
  const UpdaterConfig* config = nullptr;
};

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::string feed_url;  // the feed address that offered it
};

// UpdateInfo as the page gets it: {"version", "notes" (null when none)}.
nlohmann::json update_info_json(const Release& release);

std::expected<Updater, std::string> build_updater(const UpdaterConfig& config, std::string_view base_url,
                                                  std::string_view token);

// The newer release the feed offers, nothing when it offers none. Blocking.
std::expected<std::optional<Release>, std::string> fetch_release(const Updater& updater);

// Semantic versions ("1.2.3", "v1.2.3-beta.1+build"); nothing when one does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The signed trusted comment of a package names what it is: "version:<v>" and
// "target:<target>-<arch>" among its space- or tab-separated fields. The feed that offers a
// package is not signed (and a caller may name the feed), so only these decide: a package signed
// for another target, or whose signed version is not newer than the running one or is not the
// offered one, is refused.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment, const UpdaterConfig& config,
                                                      std::string_view offered_version);

// "https://host:port" of a URL, lower-cased, with the scheme's default port filled in.
std::optional<std::string> url_origin(std::string_view url);

// Blocking; run it away from the UI thread.
std::expected<std::optional<Release>, std::string> check_update(const UpdaterConfig& config, std::string_view base_url,
                                                                std::string_view token);

}  // namespace zonte::shell
