/*
 * Turns the setup status and destination structs into JSON. The field lists are written once, as
 * templates over the JSON type, and the public functions instantiate them for ordered_json and
 * plain json, so both forms carry the same keys and values.
 */
#include "setup/setup_status.h"

namespace zonte::setup {
namespace {

// Json appears only in the return type, so callers have to name it. Both branches build a Json
// because the conditional needs one common type.
template <class Json>
Json or_null(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <class Json>
Json destination_as(const SetupDestination& d) {
  Json out = Json::object();
  out["vendor"] = d.vendor;
  out["host"] = or_null<Json>(d.host);
  out["region"] = or_null<Json>(d.region);
  out["project"] = or_null<Json>(d.project);
  out["provider"] = d.provider;
  out["domain"] = or_null<Json>(d.domain);
  out["tenantId"] = or_null<Json>(d.tenant_id);
  if (d.storage) {
    Json storage = Json::object();
    storage["account"] = d.storage->account;
    storage["container"] = d.storage->container;
    out["storage"] = std::move(storage);
  } else {
    out["storage"] = nullptr;
  }
  return out;
}

template <class Json>
Json status_as(const SetupStatus& s) {
  Json out = Json::object();
  out["state"] = std::string(setup_state_word(s.state));
  out["reason"] = or_null<Json>(s.reason);
  out["destination"] = s.destination ? destination_as<Json>(*s.destination) : Json(nullptr);
  return out;
}

}  // namespace

std::string_view setup_state_word(SetupState state) {
  switch (state) {
    case SetupState::none: return "none";
    case SetupState::invalid: return "invalid";
    case SetupState::ready: return "ready";
    case SetupState::account: return "account";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "none";
}

nlohmann::ordered_json setup_destination_json(const SetupDestination& destination) {
  return destination_as<nlohmann::ordered_json>(destination);
}

nlohmann::ordered_json setup_status_json(const SetupStatus& status) {
  return status_as<nlohmann::ordered_json>(status);
}

// nlohmann::json finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the structs.
void to_json(nlohmann::json& out, const SetupDestination& destination) {
  out = destination_as<nlohmann::json>(destination);
}

void to_json(nlohmann::json& out, const SetupStatus& status) { out = status_as<nlohmann::json>(status); }

}  // namespace zonte::setup
