#pragma once
// `IndexError`: the failure value of every index command, and the error words the desktop
// program makes itself. Words the index program answers pass through with their own codes.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::index {

struct IndexError {
  std::int64_t code = 0;
  std::string message;
  std::optional<nlohmann::json> data;

  bool operator==(const IndexError&) const = default;
};

// {"code", "message"} and "data" only when present: what the page receives.
nlohmann::json to_json(const IndexError& error);

IndexError index_error(std::int64_t code, std::string_view message);

// A JSON integer from 0 up to 2^64 - 1; fractions, negative numbers and other kinds give nothing.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value);

inline constexpr std::int64_t kRequestTooLarge = -32001;
inline constexpr std::int64_t kUnavailable = -32005;
inline constexpr std::int64_t kRestarting = -32006;
inline constexpr std::int64_t kTimeout = -32008;
inline constexpr std::int64_t kWrongWindow = -32009;
inline constexpr std::int64_t kOff = -32010;
inline constexpr std::int64_t kDeleteFailed = -32011;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternal = -32603;

IndexError request_too_large_error();
IndexError unavailable_error();
IndexError restarting_error();
IndexError timeout_error();
IndexError wrong_window_error();
IndexError off_error();
IndexError invalid_params_error();
IndexError internal_error();
// {-32011, "delete_failed", {"file": file name, "kind": error kind word}}
IndexError delete_failed_error(std::string_view file_name, std::string_view kind);

}  // namespace zonte::index
