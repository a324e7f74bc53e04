/*
 * Builds the error values that index commands return and turns them into JSON for the page. The
 * fixed errors all go through index_error, which leaves data unset; delete_failed_error alone adds
 * a data object afterwards. whole_number is a separate check that reads a JSON value as an
 * unsigned integer.
 */
#include "apps/capture/index/index_error.h"

namespace zonte::index {

nlohmann::json to_json(const IndexError& error) {
  nlohmann::json out = {{"code", error.code}, {"message", error.message}};
  if (error.data) out["data"] = *error.data;
  return out;
}

IndexError index_error(std::int64_t code, std::string_view message) {
  return IndexError{code, std::string(message), std::nullopt};
}

std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
  // The library stores parsed non-negative integers as unsigned but a json built from a C++ int as
  // signed, so both forms are handled: json(5) gives 5, while -1 and 5.0 give nothing.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

IndexError request_too_large_error() { return index_error(kRequestTooLarge, "request_too_large"); }
IndexError unavailable_error() { return index_error(kUnavailable, "unavailable"); }
IndexError restarting_error() { return index_error(kRestarting, "restarting"); }
IndexError timeout_error() { return index_error(kTimeout, "timeout"); }
IndexError wrong_window_error() { return index_error(kWrongWindow, "wrong_window"); }
IndexError off_error() { return index_error(kOff, "off"); }
IndexError invalid_params_error() { return index_error(kInvalidParams, "invalid_params"); }
IndexError internal_error() { return index_error(kInternal, "internal"); }

IndexError delete_failed_error(std::string_view file_name, std::string_view kind) {
  IndexError error = index_error(kDeleteFailed, "delete_failed");
  error.data = nlohmann::json{{"file", std::string(file_name)}, {"kind", std::string(kind)}};
  return error;
}

}  // namespace zonte::index
