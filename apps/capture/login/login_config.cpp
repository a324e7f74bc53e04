/*
 * Derives the sign-in configuration from the text of "ai.json" and the OAuth clients, and turns it
 * into a setup status. load_login_config reads the file and hands its text to check_login_setup,
 * which parses it and lets derive choose the outcome. Trouble in "ai.json" ends the path before
 * the clients text is parsed, so one reason is reported at a time.
 */
#include "login/login_config.h"

#include "setup/ai_setup.h"
#include "setup/oauth_clients.h"

namespace zonte::login {
namespace {

using setup::SetupDestination;

// Cuts the scheme off to leave the host; a server text without that prefix is kept whole.
SetupDestination account_destination(const setup::ZonteVendor& vendor) {
  constexpr std::string_view scheme = "https://";
  SetupDestination d;
  d.vendor = "zonte";
  d.host = vendor.server.starts_with(scheme) ? vendor.server.substr(scheme.size()) : vendor.server;
  d.provider = "none";
  return d;
}

LoginConfig derive(const setup::AiSetup& ai, const std::optional<std::string>& clients,
                   const oauth::ProviderOrigins& origins) {
  // Hosted accounts must leave here, before the sign-in block is dereferenced below.
  if (const auto* zonte = std::get_if<setup::ZonteVendor>(&ai.vendor)) {
    return LoginAccount{account_destination(*zonte)};
  }
  // parse_ai_setup gives every direct setup its sign-in block.
  const setup::SignInSetup& sign_in = *ai.sign_in;
  // A malformed domain is refused for either provider, but a missing one passes here and is
  // refused only for Google sign-in.
  if (sign_in.domain && !setup::is_domain_name(*sign_in.domain)) {
    return LoginInvalid{std::string(kDomainNotADomain)};
  }
  SetupDestination d;
  if (const auto* google = std::get_if<setup::GoogleVendor>(&ai.vendor)) {
    d.vendor = "google";
    d.region = "eu";
    d.project = google->project;
  } else {
    // std::get throws on any other alternative, so a further direct vendor needs its own branch
    // before this one.
    const auto& azure = std::get<setup::AzureVendor>(ai.vendor);
    d.vendor = "azure";
    d.host = azure.host;
    d.region = azure.region;
  }
  d.domain = sign_in.domain;

  // From here the sign-in provider decides, not the vendor handled above.
  if (sign_in.provider == oauth::IdentityProvider::google) {
    if (!sign_in.domain) return LoginInvalid{std::string(kNoSignInDomain)};
    auto client = setup::parse_google_clients(clients);
    if (!client) return LoginInvalid{std::string(kNoGoogleSignIn)};
    d.provider = "google";
    return LoginReady{*sign_in.domain, std::move(*client), oauth::google_cloud_provider(*sign_in.domain, origins),
                      oauth::IdentityProvider::google, std::move(d)};
  }

  auto microsoft = setup::parse_microsoft_clients(clients);
  if (!microsoft) return LoginInvalid{microsoft.error()};
  auto provider = oauth::microsoft_provider(microsoft->tenant_id, origins);
  if (!provider) return LoginInvalid{std::string(setup::kMicrosoftIdsNotGuids)};  // already a GUID: cannot happen
  d.provider = "microsoft";
  d.tenant_id = microsoft->tenant_id;
  // Storage is filled in only on the Microsoft path; Google sign-in has already returned without
  // it.
  if (ai.meeting_storage) d.storage = setup::StorageDestination{ai.meeting_storage->account, ai.meeting_storage->container};
  return LoginReady{microsoft->tenant_id, oauth::OAuthClient{microsoft->client_id, std::nullopt},
                    std::move(*provider), oauth::IdentityProvider::microsoft, std::move(d)};
}

}  // namespace

LoginConfig check_login_setup(std::string_view ai_json, const std::optional<std::string>& clients,
                              const oauth::ProviderOrigins& origins) {
  auto ai = setup::parse_ai_setup(ai_json);
  if (!ai) {
    // A missing project means not set up rather than broken, so it carries no reason.
    if (ai.error().is_missing_project()) return LoginNone{};
    return LoginInvalid{"ai.json: " + *ai.error().message};
  }
  return derive(*ai, clients, origins);
}

LoginConfig load_login_config(const std::optional<std::filesystem::path>& folder,
                              const std::optional<std::string>& clients, const oauth::ProviderOrigins& origins) {
  auto text = setup::read_ai_json(folder);
  if (!text) return LoginInvalid{"ai.json: " + text.error()};
  return check_login_setup(*text, clients, origins);
}

setup::SetupStatus setup_status_of(const LoginConfig& config) {
  using setup::SetupState;
  if (const auto* invalid = std::get_if<LoginInvalid>(&config)) {
    return {SetupState::invalid, invalid->reason, std::nullopt};
  }
  if (const auto* ready = std::get_if<LoginReady>(&config)) return {SetupState::ready, std::nullopt, ready->destination};
  if (const auto* account = std::get_if<LoginAccount>(&config)) {
    return {SetupState::account, std::nullopt, account->destination};
  }
  // Reached for LoginNone. An alternative added to the variant would also end up here unless it
  // gets a branch above.
  return {SetupState::none, std::nullopt, std::nullopt};
}

}  // namespace zonte::login
