#pragma once
// The program's small command table until the dispatcher takes over: names to handlers, the
// not-found answer, and the argument texts the dispatcher will keep.

#include "platform/webview/command.h"

#include <functional>
#include <map>
#include <string>

namespace zonte::capture {

class CommandTable {
 public:
  using Command = std::function<void(const webview::Invocation&)>;

  void add(std::string name, Command command);
  bool contains(const std::string& name) const { return commands_.contains(name); }
  // Unknown names are refused with "Command {name} not found".
  void dispatch(const webview::Invocation& call) const;
  webview::CommandHandler handler() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// A required text argument, or the failure text of a missing or mistyped one.
std::expected<std::string, std::string> required_text(const webview::Invocation& call, const std::string& key);

// `greet`: a one-sentence greeting that contains the name.
std::string greeting(const std::string& name);

void add_greet(CommandTable& table);

}  // namespace zonte::capture
