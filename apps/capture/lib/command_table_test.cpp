/*
 * Pins down which commands are refused and with what exact text, and how often an Invocation
 * answers. The call helper builds an Invocation whose callback stores the reply, then dispatches
 * it through a table. The last two tests use Invocation directly, without a table.
 */
#include "apps/capture/lib/command_table.h"

#include <gtest/gtest.h>

namespace zonte::capture {
namespace {

using nlohmann::json;
using webview::Invocation;
using webview::RawBody;
using webview::Reply;

Reply call(const CommandTable& table, std::string name, json args, std::optional<RawBody> raw = std::nullopt) {
  // Starts as a failure, so a command that never answers does not pass for a success.
  Reply out = Reply::failure("no answer");
  Invocation invocation(std::move(name), std::move(args), "main", std::move(raw), [&](Reply r) { out = std::move(r); },
                        nullptr);
  table.dispatch(invocation);
  return out;
}

TEST(CommandTable, GreetAnswersWithTheName) {
  CommandTable table;
  add_greet(table);
  const Reply reply = call(table, "greet", {{"name", "Ada"}, {"ignored", 1}});
  ASSERT_EQ(reply.kind, Reply::Kind::ok);
  EXPECT_NE(reply.value.get<std::string>().find("Ada"), std::string::npos);
}

TEST(CommandTable, RefusalsCarryTheExactTexts) {
  CommandTable table;
  add_greet(table);
  struct Case {
    std::string name;
    json args;
    std::optional<RawBody> raw;
    std::string failure;
  };
  // Names match exactly: a capital letter or a trailing space is enough for not found, and that
  // space shows up as two blanks in the text. An array payload reads as a missing key, while a
  // null name is present but of the wrong type.
  const std::vector<Case> cases = {
      {"Greet", json::object(), std::nullopt, "Command Greet not found"},
      {"greet ", json::object(), std::nullopt, "Command greet  not found"},
      {"greet", json::object(), std::nullopt,
       "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet", json::array(), std::nullopt,
       "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet", {{"name", nullptr}}, std::nullopt,
       "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {"greet", {{"name", 5}}, std::nullopt,
       "invalid args `name` for command `greet`: invalid type: number, expected a string"},
      {"greet", json::object(), RawBody{"abc", {}},
       "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a "
       "bytes payload"},
  };
  for (const Case& c : cases) {
    const Reply reply = call(table, c.name, c.args, c.raw);
    EXPECT_EQ(reply.kind, Reply::Kind::failure) << c.name;
    EXPECT_EQ(reply.value, c.failure) << c.name;
  }
}

TEST(CommandTable, AnInvocationAnswersOnce) {
  int answers = 0;
  Invocation invocation("x", json::object(), "main", std::nullopt, [&](Reply) { ++answers; }, nullptr);
  invocation.respond(Reply::success(1));
  invocation.respond(Reply::success(2));
  // Copies share the answered state, so the third respond is ignored just as the second is.
  Invocation copy = invocation;
  copy.respond(Reply::success(3));
  EXPECT_EQ(answers, 1);
}

TEST(CommandTable, ACallDroppedUnansweredStillFails) {
  // Starts as a success, so the failure below can only come from the drop. Both copies die with
  // the inner block, still unanswered.
  Reply out = Reply::success("none");
  {
    Invocation invocation("slow", json::object(), "main", std::nullopt, [&](Reply r) { out = std::move(r); }, nullptr);
    Invocation held = invocation;
  }
  EXPECT_EQ(out.kind, Reply::Kind::failure);
  EXPECT_EQ(out.value, "command slow was dropped without an answer");
}

}  // namespace
}  // namespace zonte::capture
