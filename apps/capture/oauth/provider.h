#pragma once
// How to reach an identity provider: its endpoints, the scopes asked for in the browser, the
// extra authorization pairs and the scope of a refresh. Built for Google and Microsoft from the
// providers' published endpoints.

#include "oauth/form.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::oauth {

// Whose accounts the company signs in with.
enum class IdentityProvider { google, microsoft };

// "Google" or "Microsoft", as texts for the user name them.
std::string_view display_name(IdentityProvider provider);
// "google" or "microsoft", as the status payload and the setup files write them.
std::string_view wire_name(IdentityProvider provider);

struct OAuthProvider {
  std::string authorize_url;  // absolute https URL without query
  std::string token_url;
  std::string scope;  // space-separated
  FormPairs extra_params;
  std::optional<std::string> refresh_scope;  // none: a refresh sends no "scope"

  bool operator==(const OAuthProvider&) const = default;
};

// The origins the builders put in front of the published paths. Release builds always use
// `published()`; tests hand a stand-in's origin to the sign-in state's constructor.
struct ProviderOrigins {
  std::string google_authorize;     // "https://accounts.google.com"
  std::string google_token;         // "https://oauth2.googleapis.com"
  std::string microsoft_authority;  // "https://login.microsoftonline.com"

  static ProviderOrigins published();
  // Every endpoint on one origin, as a stand-in serves them.
  static ProviderOrigins all_at(std::string origin);
};

OAuthProvider google_provider(std::string_view domain,
                              const ProviderOrigins& origins = ProviderOrigins::published());
OAuthProvider google_cloud_provider(std::string_view domain,
                                    const ProviderOrigins& origins = ProviderOrigins::published());
// Refuses a tenant id that is not a GUID with "the directory id is not a GUID".
std::expected<OAuthProvider, std::string> microsoft_provider(
    std::string_view tenant_id, const ProviderOrigins& origins = ProviderOrigins::published());

bool is_guid(std::string_view text);

// The authorization URL the browser opens: the fixed pairs, then the provider's extra pairs.
std::string authorization_url(const OAuthProvider& provider, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view code_challenge,
                              std::string_view state);

}  // namespace zonte::oauth
