/*
 * Routes each page call by its exact command name to a stored function, and answers unknown names
 * itself with a failure. The greet command shows the argument path: required_text hands back
 * either the text or the whole failure text, which the handler sends as it is. A command added
 * here has to answer its own call.
 */
#include "apps/capture/lib/command_table.h"

namespace zonte::capture {

using webview::Invocation;
using webview::Reply;

void CommandTable::add(std::string name, Command command) { commands_.insert_or_assign(std::move(name), std::move(command)); }

void CommandTable::dispatch(const Invocation& call) const {
  auto it = commands_.find(call.command());
  if (it == commands_.end()) {
    call.respond(Reply::failure("Command " + call.command() + " not found"));
    return;
  }
  it->second(call);
}

// The returned handler holds a bare pointer to this table, so the table must outlive it and stay
// where it is.
webview::CommandHandler CommandTable::handler() const {
  return [this](const Invocation& call) { dispatch(call); };
}

std::expected<std::string, std::string> required_text(const Invocation& call, const std::string& key) {
  const std::string prefix = "invalid args `" + key + "` for command `" + call.command() + "`: ";
  if (call.raw()) {
    return std::unexpected(prefix + "command " + call.command() + " expected a value for key " + key +
                           " but the IPC call used a bytes payload");
  }
  const nlohmann::json& args = call.args();
  // A payload that is not an object, such as [], is reported as a missing key.
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return std::unexpected(prefix + "command " + call.command() + " missing required key " + key);
  }
  if (!it->is_string()) {
    return std::unexpected(prefix + "invalid type: " + std::string(it->type_name()) + ", expected a string");
  }
  return it->get<std::string>();
}

std::string greeting(const std::string& name) { return "Hello, " + name + ", from the Zonte back end."; }

void add_greet(CommandTable& table) {
  table.add("greet", [](const Invocation& call) {
    auto name = required_text(call, "name");
    if (!name) {
      call.respond(Reply::failure(name.error()));
      return;
    }
    call.respond(Reply::success(greeting(*name)));
  });
}

}  // namespace zonte::capture
