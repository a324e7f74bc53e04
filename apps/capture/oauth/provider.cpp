/*
 * Builds the endpoint and scope descriptions for Google and Microsoft sign-in and turns one into
 * the URL the browser opens. The builders join an origin with fixed paths, so a different
 * ProviderOrigins redirects every endpoint without touching the rest. authorization_url then adds
 * the values of a single flow (client, redirect, challenge, state) to such a description.
 */
#include "oauth/provider.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zonte::oauth {
namespace {

constexpr std::string_view kGoogleScope = "openid email profile";
constexpr std::string_view kGoogleCloudScope = "https://www.googleapis.com/auth/cloud-platform";
// `offline_access` asks Microsoft for a refresh token; for Google the `access_type` pair does
// that.
constexpr std::string_view kMicrosoftScope = "openid profile email offline_access";
constexpr std::string_view kCognitiveServicesScope = "https://cognitiveservices.azure.com/.default";

// Shared by both Google builders, which differ only in scope. `consent` makes Google ask again and
// so issue a refresh token on a repeated sign-in too. `hd` names the expected hosted domain to
// Google's account chooser.
OAuthProvider google_with_scope(std::string_view domain, std::string scope, const ProviderOrigins& origins) {
  return OAuthProvider{
      .authorize_url = origins.google_authorize + "/o/oauth2/v2/auth",
      .token_url = origins.google_token + "/token",
      .scope = std::move(scope),
      .extra_params = {{"access_type", "offline"}, {"prompt", "consent"}, {"hd", std::string(domain)}},
      .refresh_scope = std::nullopt,
  };
}

}  // namespace

std::string_view display_name(IdentityProvider provider) {
  // Whatever is not google reads as Microsoft, here and in wire_name, so a new enumerator needs
  // its own case in both.
  return provider == IdentityProvider::google ? "Google" : "Microsoft";
}

std::string_view wire_name(IdentityProvider provider) {
  return provider == IdentityProvider::google ? "google" : "microsoft";
}

ProviderOrigins ProviderOrigins::published() {
  return {"https://accounts.google.com", "https://oauth2.googleapis.com",
          "https://login.microsoftonline.com"};
}

ProviderOrigins ProviderOrigins::all_at(std::string origin) { return {origin, origin, origin}; }

OAuthProvider google_provider(std::string_view domain, const ProviderOrigins& origins) {
  return google_with_scope(domain, std::string(kGoogleScope), origins);
}

OAuthProvider google_cloud_provider(std::string_view domain, const ProviderOrigins& origins) {
  std::string scope(kGoogleScope);
  scope += ' ';
  scope += kGoogleCloudScope;
  return google_with_scope(domain, std::move(scope), origins);
}

bool is_guid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The dashes of the 8-4-4-4-12 form. A GUID in braces has 38 characters and already fails the
    // length check; hex digits pass in either case.
    bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::expected<OAuthProvider, std::string> microsoft_provider(std::string_view tenant_id,
                                                             const ProviderOrigins& origins) {
  // The id becomes a path segment, so it is checked before the URL is built. Aliases such as
  // "common" are refused as well.
  if (!is_guid(tenant_id)) return std::unexpected(std::string("the directory id is not a GUID"));
  std::string base = origins.microsoft_authority + "/" + std::string(tenant_id) + "/oauth2/v2.0";
  std::string scope(kMicrosoftScope);
  scope += ' ';
  scope += kCognitiveServicesScope;
  // The same scope goes into the sign-in and the refresh, so it is copied twice and must not be
  // moved into the first field.
  return OAuthProvider{
      .authorize_url = base + "/authorize",
      .token_url = base + "/token",
      .scope = scope,
      .extra_params = {{"prompt", "select_account"}},
      .refresh_scope = scope,
  };
}

std::string authorization_url(const OAuthProvider& provider, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view code_challenge,
                              std::string_view state) {
  FormPairs pairs{{"client_id", std::string(client_id)},
                  {"redirect_uri", std::string(redirect_uri)},
                  {"response_type", "code"},
                  {"scope", provider.scope},
                  {"code_challenge", std::string(code_challenge)},
                  {"code_challenge_method", "S256"},
                  {"state", std::string(state)}};
  pairs.insert(pairs.end(), provider.extra_params.begin(), provider.extra_params.end());
  std::string url = provider.authorize_url;
  // A fragment has to stay last in a URL, so it is cut off here and put back after the query.
  std::size_t hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  std::size_t question = url.find('?');
  // "/a" gets '?', "/a?x=1" gets '&', while "/a?" and "/a?x=1&" can take the pairs as they are.
  if (question == std::string::npos) {
    url += '?';
  } else if (question + 1 < url.size() && url.back() != '&') {
    url += '&';
  }
  url += form_encode(pairs);
  return url + fragment;
}

}  // namespace zonte::oauth
