// Both providers' one-shot calls through the commands, against a scripted HTTPS stand-in reached
// under the providers' real host names with a test authority made at run time: what is sent, the
// one forced refresh and the one pause, refusals, filtered, malformed, oversized and stalled
// answers, a slow token step, and the deadline.

#include "ai/azure_call.h"
#include "ai/commands.h"
#include "ai/google_call.h"
#include "ai/prompts.h"
#include "ai/testing/ai_rig.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using testing::AiRig;
using testing::HttpsFake;
using testing::ScriptedTokens;
using namespace std::chrono_literals;
using Step = ScriptedTokens::Step;

// Runs the task on the app's runtime and blocks the test thread until it ends; an exception thrown
// in the task comes out of get(). Since the caller stays blocked, references and temporaries
// handed to the task live until it is done.
template <class T>
T run(App& app, asio::awaitable<T> task) {
  return asio::co_spawn(app.runtime(), std::move(task), asio::use_future).get();
}

// The spoken text has blanks at both ends and the topic stays unset. Tests call this once to send
// and again to build the expected prompt, so two calls must give equal requests.
SummaryRequest summary_request() {
  SummaryRequest r;
  r.lines = {{"10:00", " We ship on Friday. ", std::nullopt}};
  r.lang_name = "English";
  return r;
}

// A brace list of string-keyed pairs becomes an object, and one more pair of braces around it
// makes an array. The result is
// {"candidates":[{"content":{"parts":[{"text":"..."}]},"finishReason":"STOP"}]}; with a brace
// level dropped, an array would turn into an object.
json google_answer(const std::string& text) {
  return json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}, {"finishReason", "STOP"}}}}};
}
// The same brace rule as above puts the text at choices[0].message.content, with finish_reason
// beside the message.
json azure_answer(const std::string& text) {
  return json{{"choices", {{{"message", {{"content", text}}}, {"finish_reason", "stop"}}}}};
}

// The parameter of the suite. The path spells out values that come from the setup, such as project
// and region for Google, so the two must be changed together.
struct Provider {
  std::string name;
  std::string setup;
  std::string path;
  json (*answer)(const std::string&);
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter; without
// it the raw bytes of the struct would be shown.
void PrintTo(const Provider& p, std::ostream* os) { *os << p.name; }

// Built on first use and shared by the parameterised suite and the plain test at the end.
const std::vector<Provider>& providers() {
  static const std::vector<Provider> all = {
      {"google", testing::google_setup(),
       "/v1/projects/acme-p/locations/eu/publishers/google/models/gemini-3.5-flash:generateContent", &google_answer},
      {"azure", testing::azure_setup(), "/openai/v1/chat/completions", &azure_answer}};
  return all;
}

// A scripted reply: the body as given, or a JSON value written out.
json reply(int status, std::string body) { return json{{"status", status}, {"body", std::move(body)}}; }
// The value is dumped to text, so a JSON string given here would go out with its quotes.
json reply(int status, const json& body) { return reply(status, body.dump()); }
// A string literal converts equally well to std::string and to json, so without this overload a
// call such as reply(401, "") would be ambiguous.
json reply(int status, const char* body) { return reply(status, std::string(body)); }

// Every test of this fixture runs once for each provider, with a rig of its own. Shared
// expectations are written once, and google() picks the side where the two differ.
class ProviderCalls : public ::testing::TestWithParam<Provider> {
 protected:
  // A failed assertion here keeps the test body from running. The setup decides which provider the
  // command calls, so it is written before the body makes any call.
  void SetUp() override {
    ASSERT_TRUE(rig.certs.ok());
    rig.write_setup(GetParam().setup);
  }
  bool google() const { return GetParam().name == "google"; }
  std::string who() const { return google() ? "Google" : "Azure"; }

  // Goes through the command and not through a provider's own function, so the choice by setup,
  // the prompt, the retries and the user texts are covered together.
  std::expected<json, std::string> summarize(HttpsFake& fake, const std::shared_ptr<ScriptedTokens>& tokens) {
    return run(*rig.app, ai_summarize(*rig.app, summary_request(), rig.options(fake, tokens)));
  }

  // A member, so it outlives the servers that test bodies create from its certificates.
  AiRig rig;
};

TEST_P(ProviderCalls, SendsTheRequestAndAnswersTheTrimmedText) {
  HttpsFake fake(rig.certs, json::array({reply(200, GetParam().answer("\n  Friday ship date.  \n"))}));
  ASSERT_GT(fake.port(), 0);
  auto tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1")});
  auto answer = summarize(fake, tokens);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Friday ship date.");

  // at(0) throws when no request was recorded, which fails the test instead of reading past an
  // empty list.
  auto seen = fake.wait_for("request", 1).at(0);
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["path"], GetParam().path);
  EXPECT_EQ(seen["headers"]["host"], google() ? std::string(kVertexEuHost) : testing::kAzureHost);
  EXPECT_EQ(seen["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(seen["headers"]["content-type"], "application/json");
  // The expected body comes from the program's own prompt and body builders, so this checks that
  // the command joins them and sends the result unchanged, not the wording. Both sides are
  // compared as parsed JSON, so spacing and key order do not matter.
  PromptPair prompt = build_summary_prompt(summary_request());
  json expected = google() ? google_summary_body(prompt.system, prompt.user)
                           : azure_summary_body("gpt-chat", prompt.system, prompt.user);
  EXPECT_EQ(json::parse(seen["body"].get<std::string>()), expected);
  // One token step in the whole call, and it was not forced.
  EXPECT_EQ(tokens->forces(), std::vector<bool>{false});
}

// Traces both kinds of retry in one call: the 503 leads to a second post with tok-1, the 401 to a
// forced token step, and the third post carries tok-2. Three posts therefore need just two token
// steps.
TEST_P(ProviderCalls, BusyThenRefusedThenAnswerUsesOnePauseAndOneForcedRefresh) {
  HttpsFake fake(rig.certs, json::array({reply(503, ""), reply(401, ""), reply(200, GetParam().answer("done"))}));
  ASSERT_GT(fake.port(), 0);
  auto tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1"), ScriptedTokens::ok("tok-2")});
  auto answer = summarize(fake, tokens);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "done");
  auto seen = fake.wait_for("request", 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(seen[1]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(seen[2]["headers"]["authorization"], "Bearer tok-2");
  // A retry repeats the same body; only the token may differ.
  EXPECT_EQ(seen[2]["body"], seen[0]["body"]);
  EXPECT_EQ(tokens->forces(), (std::vector<bool>{false, true}));
}

TEST_P(ProviderCalls, RefusalsAndBrokenAnswersGiveTheirUserTexts) {
  // Has the same status word as the plain 403 case below, so only the message can tell a scope
  // refusal apart. Its mixed capitals must still match.
  const std::string google_scope = R"({"error":{"status":"PERMISSION_DENIED","message":"Request had INSUFFICIENT Authentication Scopes."}})";
  // The number of posts tells a refusal that is retried from one that ends the call at once.
  struct Case {
    std::string what;
    json replies;
    std::string google_text, azure_text;
    size_t posts;
  };
  // Nine characters followed by 100 x. The expected texts hold "bad  code" and 55 x, 64 characters
  // in all: each control character became a blank and the rest was cut off.
  const std::string control = std::string("bad\x01\ncode") + std::string(100, 'x');
  // One body often serves both providers: Google's text takes its word from error.status and
  // Azure's from error.code, so the 500 case shows INTERNAL for one and server_error for the
  // other. The 201 case carries a complete answer and is still refused. The filtered case scripts
  // a second reply, yet expects one post, since a 400 is not retried.
  std::vector<Case> cases = {
      {"two 401s", json::array({reply(401, ""), reply(401, "")}),
       "Google did not accept the sign-in. Sign in again in Settings",
       "Azure did not accept the sign-in. Sign in again in Settings", 2},
      {"two 503s", json::array({reply(503, ""), reply(503, "")}), "Google answered 503", "Azure answered 503", 2},
      {"429 then 503", json::array({reply(429, ""), reply(503, "")}), "Google answered 503", "Azure answered 503", 2},
      {"403", json::array({reply(403, R"({"error":{"status":"PERMISSION_DENIED"}})")}),
       "No Vertex AI access on project acme-p", "No Azure AI access at " + testing::kAzureHost, 1},
      {"404", json::array({reply(404, "")}), "Model not served in eu", "The chat model gpt-chat is not deployed on Azure", 1},
      {"not JSON", json::array({reply(200, "<html>")}), "Google's answer could not be read",
       "Azure's answer could not be read", 1},
      {"no text", json::array({reply(200, json{{"candidates", json::array()}, {"choices", json::array()}})}),
       "Google returned no text", "Azure returned no text", 1},
      {"500 with a word", json::array({reply(500, json{{"error", {{"status", "INTERNAL"}, {"code", "server_error"}}}})}),
       "Google answered 500 (INTERNAL)", "Azure answered 500 (server_error)", 1},
      {"a long code with control characters",
       json::array({reply(418, json{{"error", {{"status", control}, {"code", control}}}})}),
       "Google answered 418 (bad  code" + std::string(55, 'x') + ")", "Azure answered 418 (bad  code" + std::string(55, 'x') + ")", 1},
      {"201 is not an answer", json::array({reply(201, GetParam().answer("text"))}), "Google answered 201",
       "Azure answered 201", 1},
      {"filtered", json::array({reply(400, json{{"error", {{"code", "content_filter"}}}}), reply(200, "")}),
       "Google answered 400", "Azure blocked the answer (content_filter)", 1},
      {"400 other", json::array({reply(400, json{{"error", {{"code", "invalid_request"}, {"status", "INVALID_ARGUMENT"}}}})}),
       "Google answered 400 (INVALID_ARGUMENT)", "Azure answered 400 (invalid_request)", 1},
      {"oversized", json::array({json{{"status", 200}, {"bodyBytes", 3 << 20}}}), "Google could not be reached",
       "Azure could not be reached", 1},
      {"scope", json::array({reply(403, google_scope)}), std::string(kScopeRefusedText),
       "No Azure AI access at " + testing::kAzureHost, 1},
  };
  // A new server and token script for each case, so request counts and recorded refusals start
  // from nothing.
  for (const Case& c : cases) {
    HttpsFake fake(rig.certs, c.replies);
    ASSERT_GT(fake.port(), 0);
    auto tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1"), ScriptedTokens::ok("tok-2")});
    auto answer = summarize(fake, tokens);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), google() ? c.google_text : c.azure_text) << c.what;
    // The command has returned by now, so an exact count catches a missing retry as well as one
    // too many.
    EXPECT_EQ(fake.wait_for("request", c.posts, 2s).size(), c.posts) << c.what;
    // Only Google's scope refusal marks the sign-in, with the grant that was refused.
    auto refused = tokens->refused();
    if (google() && c.what == "scope") {
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].first, ScriptedTokens::grant("tok-1"));
      EXPECT_EQ(refused[0].second, kScopeRefusedText);
    } else {
      EXPECT_TRUE(refused.empty()) << c.what;
    }
  }
}

// A token failure ends the call with its own text, whether it comes on the first step or on the
// forced one after a 401.
TEST_P(ProviderCalls, TokenFailuresEndTheCallBeforeAnyRequest) {
  using K = AiAccessError::Kind;
  struct Case {
    std::vector<Step> steps;
    json replies;
    std::string google_text, azure_text;
  };
  // When the token service is unreachable, the text names the service that issues the token, which
  // for Azure is the Microsoft sign-in. The detail given with that failure must not show up in the
  // user's text.
  for (const Case& c : {Case{{ScriptedTokens::fails(K::NotSignedIn)}, json::array(), "Sign in in Settings to use AI",
                             "Sign in in Settings to use AI"},
                        Case{{ScriptedTokens::fails(K::TokenServiceUnreachable, "secret detail")}, json::array(),
                             "Google could not be reached", "Microsoft sign-in could not be reached"},
                        Case{{ScriptedTokens::ok("tok-1"), ScriptedTokens::fails(K::SignInAgain)}, json::array(),
                             "Sign in again in Settings to use AI", "Sign in again in Settings to use AI"}}) {
    HttpsFake server(rig.certs, json::array({reply(401, "")}));
    ASSERT_GT(server.port(), 0);
    auto tokens = ScriptedTokens::make(c.steps);
    auto answer = summarize(server, tokens);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), google() ? c.google_text : c.azure_text);
    // Every step but the failing last one yields a token and so one post: 0, 0 and 1 for the three
    // cases.
    EXPECT_EQ(server.wait_for("request", c.steps.size() - 1, 2s).size(), c.steps.size() - 1);
  }
}

// Calls the providers' functions directly, because the deadline has to be chosen for each call.
TEST_P(ProviderCalls, ASlowTokenStepIsCutAtTheDeadlineAndAStalledAnswerTimesOut) {
  // The body is 1000 bytes long but stalls after 10, so the status arrives and the answer never
  // completes.
  HttpsFake fake(rig.certs, json::array({json{{"status", 200}, {"bodyBytes", 1000}, {"stallAfterBytes", 10}}}));
  ASSERT_GT(fake.port(), 0);
  auto vendor = setup::ai_setup(*rig.app);
  ASSERT_TRUE(vendor);
  const std::string timeout_text = who() + " did not answer in time";
  // One client serves all three calls. Only the client part of these options is used; the token
  // script "x" just fills the argument.
  http::Client client(rig.app->runtime(), rig.options(fake, ScriptedTokens::make({ScriptedTokens::ok("x")})).client);
  // The source is a local and the body a temporary, which is fine because run() returns only after
  // the call has ended. An empty object will do as the body, since these checks look only at
  // timing.
  auto call = [&](std::chrono::nanoseconds deadline, const std::shared_ptr<ScriptedTokens>& tokens) {
    TokenSource source = tokens->source();
    if (google())
      return run(*rig.app, google_generate_request(deadline, client, source, std::get<setup::GoogleVendor>(*vendor),
                                                   json::object()));
    return run(*rig.app, azure_chat_request(deadline, client, source, std::get<setup::AzureVendor>(*vendor), "gpt-chat",
                                            json::object()));
  };

  // The token step takes longer than the whole deadline: the call ends with it, before the
  // token arrives, and sends nothing.
  auto slow = ScriptedTokens::make({ScriptedTokens::ok("tok-1", 3s)});
  auto answer = call(300ms, slow);
  ASSERT_FALSE(answer);
  EXPECT_EQ(ai_error_text(answer.error()), timeout_text);
  // Read right after the call, about 0.3 s into a step of 3 s. A call that waited for its token
  // would find 1 here.
  EXPECT_EQ(slow->finished(), 0);

  // An answer that stops halfway ends at the deadline.
  answer = call(2s, ScriptedTokens::make({ScriptedTokens::ok("tok-1")}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(ai_error_text(answer.error()), timeout_text);

  // A deadline already used up sends nothing.
  const size_t before = fake.requests().size();
  answer = call(0ns, ScriptedTokens::make({ScriptedTokens::ok("tok-1")}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(ai_error_text(answer.error()), timeout_text);
  // Asks for one request more than expected and allows 500 ms for it, so a post that arrives late
  // is noticed too.
  EXPECT_EQ(fake.wait_for("request", before + 1, 500ms).size(), before);
}

// The provider's name becomes the end of each test name, as in
// BothProviders/ProviderCalls.<test>/google. GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(BothProviders, ProviderCalls, ::testing::ValuesIn(providers()),
                         [](const auto& info) { return info.param.name; });

// Uses one rig for both providers and rewrites the setup between them, so each command call has to
// pick up the setup as it stands then.
TEST(ProviderCallsUnreachable, NoServerIsUnreachable) {
  AiRig rig;
  ASSERT_TRUE(rig.certs.ok());
  for (const Provider& p : providers()) {
    rig.write_setup(p.setup);
    AiCallOptions options;
    // Each entry maps a host and port to the address and port to connect to instead. Both
    // providers' hosts go to port 1 on the loopback address, where no server is expected, so the
    // connection is refused without leaving the machine.
    options.client.connect_to = {std::string(kVertexEuHost) + ":443:127.0.0.1:1", testing::kAzureHost + ":443:127.0.0.1:1"};
    options.tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1")})->source();
    auto answer = run(*rig.app, ai_summarize(*rig.app, summary_request(), std::move(options)));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), p.name == "google" ? "Google could not be reached" : "Azure could not be reached");
  }
}

}  // namespace
}  // namespace zonte::ai
