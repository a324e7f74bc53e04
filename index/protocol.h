#pragma once
// The wire of zonte-index: the error table, the error value every handler returns, and the
// request loop the main thread runs on standard input.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "index/check_hooks.h"

namespace zonte::index {

using json = nlohmann::json;

// The error table; the order is the wire's kind number. `message` on the wire is the word.
enum class RpcErrorKind : std::uint8_t {
  parse_error,        // -32700
  invalid_request,    // -32600
  unknown_method,     // -32601
  invalid_params,     // -32602
  internal,           // -32603
  request_too_large,  // -32001
  events_unreadable,  // -32002 (the only one that carries "data")
  not_found,          // -32003
  busy,               // -32004
  unavailable,        // -32005
  restarting,         // -32006, produced only by the client
  not_scanned,        // -32007, reserved
};

int rpc_error_code(RpcErrorKind kind);
std::string_view rpc_error_word(RpcErrorKind kind);

// An error answer before it is written: the kind and, for events_unreadable only, its data.
struct RpcError {
  RpcErrorKind kind;
  std::optional<json> data;
};

// What a method answers: its result object, or an error answer. A request id is a JSON value
// (string, number or null) echoed unchanged in the answer.
using RpcAnswer = std::expected<json, RpcError>;

struct Args;

// What a test build of the program adds; the program itself passes none.
struct RunHooks {
  // On the check thread, around the quick check of a kept index (check_hooks.h).
  CheckHooks check;
};

// Opens the store, writes the start line, starts the worker threads (and the quick check of a
// kept index, beside the answers), reads requests from `in_fd` until it ends and returns the exit
// code (0). Output goes to the given descriptors.
int run_requests(const Args& args, int in_fd = 0, int out_fd = 1, int err_fd = 2, const RunHooks& hooks = {});

}  // namespace zonte::index
