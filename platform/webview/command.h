#pragma once
// What the shell hands to the program's command table for each page call, and how it answers.

#include "platform/core/app.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zonte::webview {

// A command's answer: a JSON value, a failure value passed to the page unchanged, or raw bytes.
struct Reply {
  enum class Kind { ok, failure, bytes };
  Kind kind = Kind::ok;
  nlohmann::json value;
  std::string bytes;

  static Reply success(nlohmann::json v) { return {Kind::ok, std::move(v), {}}; }
  static Reply failure(nlohmann::json v) { return {Kind::failure, std::move(v), {}}; }
  static Reply binary(std::string b) { return {Kind::bytes, nullptr, std::move(b)}; }
};

// A raw-body call: the request's bytes and headers (names lower-cased).
struct RawBody {
  std::string bytes;
  std::map<std::string, std::string> headers;
};

// One page call. `respond` may be called from any thread, exactly once; later calls are ignored.
// When the last copy goes away unanswered, the call fails with "command {name} was dropped
// without an answer".
class Invocation {
 public:
  using Respond = std::function<void(Reply)>;
  using ChannelLookup = std::function<std::shared_ptr<PageChannel>(const nlohmann::json&)>;

  Invocation(std::string command, nlohmann::json args, std::string window, std::optional<RawBody> raw,
             Respond respond, ChannelLookup channels, std::uint64_t page = 0);

  const std::string& command() const { return command_; }
  const nlohmann::json& args() const { return args_; }
  const std::string& window() const { return window_; }  // the calling window's label
  const std::optional<RawBody>& raw() const { return raw_; }
  // The calling window's page instance: a new number whenever the window loads a document.
  std::uint64_t page() const { return page_; }

  // The page channel a {"__zonte_channel__": id} argument names, or null when it names none.
  std::shared_ptr<PageChannel> channel(const nlohmann::json& argument) const;

  void respond(Reply reply) const;

 private:
  std::string command_;
  nlohmann::json args_;
  std::string window_;
  std::optional<RawBody> raw_;
  std::shared_ptr<Respond> respond_;
  ChannelLookup channels_;
  std::uint64_t page_ = 0;
};

// The program's command table; runs on the UI thread and may answer later from any thread.
using CommandHandler = std::function<void(const Invocation&)>;

// Checked before any command or plug-in call runs: a value refuses the call with that failure value.
using CommandGate = std::function<std::optional<nlohmann::json>(const std::string& window, const std::string& command)>;

}  // namespace zonte::webview
