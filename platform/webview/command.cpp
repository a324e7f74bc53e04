#include "platform/webview/command.h"

#include <atomic>

namespace zonte::webview {

namespace {
// Answers at most once; a call that every holder dropped unanswered still gets an answer, so a
// page's promise (or a raw request) never waits forever.
struct OnceRespond {
  Invocation::Respond fn;
  std::string command;
  std::atomic<bool> used{false};
  ~OnceRespond() {
    if (!used.exchange(true) && fn) fn(Reply::failure("command " + command + " was dropped without an answer"));
  }
};
}  // namespace

Invocation::Invocation(std::string command, nlohmann::json args, std::string window, std::optional<RawBody> raw,
                       Respond respond, ChannelLookup channels, std::uint64_t page)
    : command_(std::move(command)),
      args_(std::move(args)),
      window_(std::move(window)),
      raw_(std::move(raw)),
      channels_(std::move(channels)),
      page_(page) {
  auto once = std::make_shared<OnceRespond>();
  once->fn = std::move(respond);
  once->command = command_;
  respond_ = std::make_shared<Respond>([once](Reply reply) {
    if (once->used.exchange(true)) return;
    if (once->fn) once->fn(std::move(reply));
  });
}

std::shared_ptr<PageChannel> Invocation::channel(const nlohmann::json& argument) const {
  if (!channels_) return nullptr;
  return channels_(argument);
}

void Invocation::respond(Reply reply) const { (*respond_)(std::move(reply)); }

}  // namespace zonte::webview
