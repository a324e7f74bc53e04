/*
 * Turns results, errors and notifications into JSON-RPC messages and writes each as one line to
 * the output descriptor. The response and notification functions build an object and hand it to
 * write_line, which serialises it before taking the output lock, so threads contend only for the
 * write itself. Error answers also leave a line on the error descriptor first. The run state
 * starts from whether the store opened.
 */
#include "index/state.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace zonte::index {

namespace {

// One write(2) loop for a whole line; failures lose the line and nothing else.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write may accept only part of the bytes: if it takes 60 of 100, the next pass sends the
    // remaining 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string_view run_state_word(RunState state) {
  switch (state) {
    case RunState::idle: return "idle";
    case RunState::scanning: return "scanning";
    case RunState::rebuilding: return "rebuilding";
    case RunState::unavailable: return "unavailable";
  }
  // Reached only by a value outside the enumerators.
  return "unavailable";
}

SharedState::SharedState(std::filesystem::path index_path, std::optional<std::string> opened, int out_fd,
                         int err_fd)
    : index_path_(std::move(index_path)), out_fd_(out_fd), err_fd_(err_fd) {
  // No lock is needed here, since no other thread can hold the object during construction.
  fields_.run_state = opened ? RunState::idle : RunState::unavailable;
  fields_.opened = std::move(opened);
}

std::string serialize(const json& value) {
  // nlohmann's object is a std::map: keys come out in ascending byte order. Strings read from
  // meeting files may hold invalid UTF-8; replacing it keeps every line valid JSON.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SharedState::write_line(const json& value) {
  std::string line = serialize(value);
  // dump escapes line feeds inside strings, so this is the only raw one and a reader can split
  // messages on it.
  line.push_back('\n');
  std::lock_guard lock(output_mutex_);
  write_all(out_fd_, line);
}

void SharedState::log(std::string_view text) {
  std::string line = "zonte-index: ";
  line.append(text);
  line.push_back('\n');
  write_all(err_fd_, line);
}

void result_response(SharedState& shared, const json& id, json result) {
  json answer = json::object();
  answer["id"] = id;
  answer["jsonrpc"] = "2.0";
  answer["result"] = std::move(result);
  shared.write_line(answer);
}

void error_response(SharedState& shared, const json& id, RpcErrorKind kind, std::optional<json> data) {
  std::string_view word = rpc_error_word(kind);
  shared.log("error " + std::string(word));
  json error = json::object();
  error["code"] = rpc_error_code(kind);
  error["message"] = word;
  // Without data the key is left out altogether, not sent as null.
  if (data) error["data"] = std::move(*data);
  json answer = json::object();
  answer["error"] = std::move(error);
  answer["id"] = id;
  answer["jsonrpc"] = "2.0";
  shared.write_line(answer);
}

void error_response(SharedState& shared, const json& id, const RpcError& error) {
  error_response(shared, id, error.kind, error.data);
}

// Carries no id, which in JSON-RPC marks a message that gets no answer.
void notify(SharedState& shared, std::string_view method, json params) {
  json note = json::object();
  note["jsonrpc"] = "2.0";
  note["method"] = method;
  note["params"] = std::move(params);
  shared.write_line(note);
}

}  // namespace zonte::index
