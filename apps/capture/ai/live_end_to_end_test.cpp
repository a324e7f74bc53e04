// Live text end to end: ai_live_start, ai_live_audio and ai_live_stop against the fake Azure and
// Google live services over real TLS WebSockets on 127.0.0.1, with the real owner, connectors and
// session tasks, in real time.
#include "ai/commands.h"
#include "ai/live_intake.h"
#include "ai/live_providers.h"
#include "ai/live_session.h"
#include "ai/live_start.h"
#include "ai/testing/ai_rig.h"
#include "ai/testing/live_fakes.h"
#include "platform/core/test_network.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <tuple>

namespace zonte::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::LiveFake;
using testing::LiveFakeScript;
using testing::ScriptedTokens;

// Blocks the test thread for at most `limit` and then throws, so a stuck coroutine fails the test
// and does not hang it. The throw does not cancel the coroutine, which stays on the app's runtime.
template <class T>
T run(FakeApp& app, asio::awaitable<T> work, std::chrono::seconds limit = 30s) {
  auto future = asio::co_spawn(app.runtime(), std::move(work), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

const std::string kEndpoint = "wss://" + testing::kAzureHost + "/voice-live/realtime";
// Starts with a comma because azure_setup puts it after other members of a JSON object. It is
// built from kEndpoint and so has to stay below it: objects in one file are initialized from top
// to bottom.
const std::string kAzureVoice =
    R"(,"voiceLive":{"endpoint":")" + kEndpoint + R"(","phraseList":["Zonte","Acme"]})";

// Samples swing between -3000 and 3000, loud enough to count as speech. 1600 samples make 3200
// bytes, the size of the silent chunks used here too.
std::vector<std::int16_t> tone() {
  std::vector<std::int16_t> samples(1600);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? 3000 : -3000;
  return samples;
}
// Writes each sample with its low byte first: -3000 is 0xF448 and becomes 48 F4. The cast to
// unsigned before the shift keeps the sign from spreading into the high byte.
std::string parcel(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (std::int16_t s : samples) {
    bytes += static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
    bytes += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
  }
  return bytes;
}

using Seen = std::tuple<std::string, std::string, std::string>;  // leg, kind, text

// Adds to the shared rig what live text needs: a signed-in status, scripted tokens, routes to the
// fake and ways to wait for "ai:live" events. Events arrive from other threads in real time, so
// tests poll for them with a limit.
struct LiveRig : testing::AiRig {
  std::shared_ptr<ScriptedTokens> tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1")});

  LiveRig() { set_status(login::SignInStatus::signedIn); }

  // Takes the token source as it is now, so a test that wants another script must replace `tokens`
  // before it starts a session.
  LiveOptions options(const LiveFake& fake) {
    LiveOptions o;
    o.tokens = tokens->source();
    // The fake's certificate comes from the rig's own authority, which must be a root here or the
    // TLS handshake fails.
    o.net.tls = live_tls_with_roots(certs.ca_text());
    // Only the place connected to changes. The addresses keep the real host names, which is why
    // the tests can check the Host header.
    o.net.connect_to[testing::kAzureHost + ":443"] = fake.endpoint();
    o.net.connect_to[std::string(kVertexEuHost) + ":443"] = fake.endpoint();
    return o;
  }
  std::expected<json, std::string> start(const LiveFake& fake, json legs) {
    return run(*app, ai_live_start(*app, json{{"legs", std::move(legs)}}, options(fake)));
  }
  // Ten chunks of speech, then five of silence: the side flushes on its fourth quiet chunk.
  void speak(const std::string& leg) {
    // 3200 zero bytes are 1600 silent samples, the same length as a loud chunk.
    const std::string loud = parcel(tone()), quiet(3200, '\0');
    // An ASSERT in a helper leaves only the helper: the test goes on after a refused chunk, though
    // it is marked as failed.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(ai_live_audio(*app, true, leg, loud).has_value());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ai_live_audio(*app, true, leg, quiet).has_value());
  }
  // Copies out every live event so far, in order; a field the payload lacks reads as an empty
  // string.
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const auto& emit : app->emits_named("ai:live")) {
      out.emplace_back(emit.payload.value("leg", ""), emit.payload.value("kind", ""), emit.payload.value("text", ""));
    }
    return out;
  }
  // Looks through the whole history on each round, so an event that came before the call counts as
  // well. Waiting for a second final therefore needs its own text, such as "final 2".
  bool wait_for(const Seen& wanted, std::chrono::milliseconds limit = 8000ms) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& s : seen()) {
        if (s == wanted) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool wait_count(const std::string& kind, std::size_t n, std::chrono::milliseconds limit = 8000ms) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (count(kind) < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // Asks for the exact number: extra events make it false just as missing ones do.
    return count(kind) == n;
  }
  // Gives the side of the first matching event, or an empty string when there is none.
  std::string leg_of(const std::string& kind, const std::string& text) const {
    for (const auto& s : seen()) {
      if (std::get<1>(s) == kind && std::get<2>(s) == text) return std::get<0>(s);
    }
    return {};
  }
  std::size_t count(const std::string& kind) const {
    std::size_t n = 0;
    for (const auto& s : seen()) n += std::get<1>(s) == kind;
    return n;
  }
};

// The full normal run with two sides: start, speak, one final each, stop. Afterwards it checks
// what the fake received on each connection.
TEST(LiveEndToEnd, AzureTwoSidesTranscribedAndStopped) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::azure_setup(kAzureVoice));
  LiveFake fake(rig.certs, LiveFake::Kind::Azure);
  // A successful start answers JSON null.
  ASSERT_EQ(rig.start(fake, json::array({{{"leg", "you"}, {"lang", "en"}}, {{"leg", "them"}, {"lang", "de"}}})),
            json(nullptr));
  rig.speak("you");
  rig.speak("them");
  ASSERT_TRUE(rig.wait_count("final", 2));
  // One final for each side (the fake numbers its finals in the order it answers them).
  EXPECT_NE(rig.leg_of("final", "final 1"), rig.leg_of("final", "final 2"));

  // The stop returns only after both sides have ended, so the counts below need no waiting.
  EXPECT_EQ(run(*rig.app, ai_live_stop(*rig.app)), json(nullptr));
  // Both sides said "closed" before the stop answered, and nothing was ever degraded.
  EXPECT_EQ(rig.count("closed"), 2u);
  EXPECT_EQ(rig.count("degraded"), 0u);
  // The session is gone after the stop, so a late chunk is refused with the fixed text and not
  // silently dropped.
  EXPECT_EQ(ai_live_audio(*rig.app, true, "you", std::string(3200, '\0')).error(), kLiveNotRunning);

  // Waits until the fake has seen both connections end; before that its record of messages and
  // close flags could still change.
  ASSERT_TRUE(fake.wait_closed(2, 5s));
  const auto connections = fake.connections();
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& c : connections) {
    EXPECT_EQ(c.request.target, "/voice-live/realtime?api-version=2026-04-10&model=gpt-5.6-terra");
    EXPECT_EQ(c.request.header("Authorization"), "Bearer tok-1");
    // A WebSocket client must mask every frame it sends, so the fake should have met no unmasked
    // one.
    EXPECT_EQ(c.unmasked, 0);
    EXPECT_TRUE(c.client_closed);
    // One set-up, ten loud chunks and at least one message after them make 12.
    ASSERT_GE(c.messages.size(), 12u);
    // The two sides may connect in either order, so the language is read from the set-up message
    // and not taken from the index.
    const bool english = c.messages[0].find(R"("language":"en")") != std::string::npos;
    EXPECT_EQ(c.messages[0], azure_session_update(english ? "en" : "de", {"Zonte", "Acme"}));
    // Every chunk went out as it came in, then the commit that the quiet asked for.
    EXPECT_EQ(c.messages[1], azure_append(tone()));
    // Index 0 is the set-up, so the loud chunks are at 1 to 10 and this is the last of them.
    EXPECT_EQ(c.messages[10], azure_append(tone()));
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), azure_commit()), c.messages.end());
  }
  // One fresh token for the start and one for each side's opening.
  EXPECT_EQ(rig.tokens->forces(), (std::vector<bool>{true, true, true}));
}

// A server error in the middle of a session must show as one degraded event, then a recovery on a
// new connection, with the side still usable afterwards.
TEST(LiveEndToEnd, AzureCloseWithServerErrorShowsDegradedThenRecovered) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::azure_setup(kAzureVoice));
  LiveFakeScript first;
  // 1011 is the WebSocket close code for an internal server error. Only the first connection has a
  // script, so the second one behaves normally.
  first.close_after_final = 1011;
  LiveFake fake(rig.certs, LiveFake::Kind::Azure, {first});
  ASSERT_EQ(rig.start(fake, json::array({{{"leg", "them"}, {"lang", "sv"}}})), json(nullptr));
  rig.speak("them");
  EXPECT_TRUE(rig.wait_for({"them", "final", "final 1"}));
  EXPECT_TRUE(rig.wait_for({"them", "degraded", "Lost the connection to Azure. Trying again"}));
  EXPECT_TRUE(rig.wait_for({"them", "recovered", ""}));
  // Spoken only after the recovery, so this speech belongs to the second connection.
  rig.speak("them");
  EXPECT_TRUE(rig.wait_for({"them", "final", "final 2"}));
  EXPECT_EQ(run(*rig.app, ai_live_stop(*rig.app)), json(nullptr));
  const std::vector<Seen> expected = {{"them", "final", "final 1"},
                                      {"them", "degraded", "Lost the connection to Azure. Trying again"},
                                      {"them", "recovered", ""},
                                      {"them", "final", "final 2"},
                                      {"them", "closed", ""}};
  // Compares the complete list, so a repeated "degraded" or a "closed" between the two connections
  // would fail here.
  EXPECT_EQ(rig.seen(), expected);
  EXPECT_EQ(fake.connection_count(), 2u);
  // One forced token for the start, one for the first opening and one for the reconnect.
  EXPECT_EQ(rig.tokens->forces(), (std::vector<bool>{true, true, true}));
}

// Without a sign-in, a lost side must stay degraded until the sign-in's own watcher reports
// "signedIn", and then come back by itself.
TEST(LiveEndToEnd, AReconnectWaitsForTheSignInAndComesBackWithIt) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::azure_setup(kAzureVoice));
  // The start, the first opening, then a reconnect without a sign-in, then one with it.
  rig.tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1"), ScriptedTokens::ok("tok-1"),
                                     ScriptedTokens::fails(AiAccessError::Kind::NotSignedIn),
                                     ScriptedTokens::ok("tok-2")});
  LiveFakeScript first;
  first.close_after_final = 1011;
  LiveFake fake(rig.certs, LiveFake::Kind::Azure, {first});
  ASSERT_EQ(rig.start(fake, json::array({{{"leg", "you"}, {"lang", "en"}}})), json(nullptr));
  rig.speak("you");
  // The second degraded text shows that the reconnect reached the scripted token failure; only
  // from here on is the side waiting for a sign-in.
  ASSERT_TRUE(rig.wait_for({"you", "degraded", "Sign in in Settings to use AI"}));
  // The failed token stopped the reconnect before it opened a connection.
  EXPECT_EQ(fake.connection_count(), 1u);
  // A page's "login:status" event does nothing; the sign-in's own status change does.
  rig.app->emit("login:status", json{{"status", "signedIn"}});
  // A status change other than "signedIn" must not wake the side either.
  rig.login->notify_watchers(json{{"status", "needsSignIn"}});
  // Gives a wrong wake-up time to show; "recovered" would otherwise be checked too early to mean
  // anything.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rig.count("recovered"), 0u);
  rig.login->notify_watchers(json{{"status", "signedIn"}});
  ASSERT_TRUE(rig.wait_for({"you", "recovered", ""}));
  EXPECT_EQ(run(*rig.app, ai_live_stop(*rig.app)), json(nullptr));
  // "degraded" comes twice because the reason changed from the lost connection to the missing
  // sign-in.
  const std::vector<Seen> expected = {{"you", "final", "final 1"},
                                      {"you", "degraded", "Lost the connection to Azure. Trying again"},
                                      {"you", "degraded", "Sign in in Settings to use AI"},
                                      {"you", "recovered", ""},
                                      {"you", "closed", ""}};
  EXPECT_EQ(rig.seen(), expected);
  EXPECT_EQ(fake.connection_count(), 2u);
  // The reconnect uses the token it got after the sign-in and not the one from the start.
  EXPECT_EQ(fake.connections()[1].request.header("Authorization"), "Bearer tok-2");
}

// A goAway is a planned end of a connection, so the side moves to a new one and the user sees no
// trouble.
TEST(LiveEndToEnd, GoogleGoAwayRotatesWithoutDegraded) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::google_setup("acme-p"));
  LiveFakeScript first;
  first.go_away_after_final = true;
  LiveFake fake(rig.certs, LiveFake::Kind::Google, {first});
  ASSERT_EQ(rig.start(fake, json::array({{{"leg", "you"}, {"lang", "en"}}})), json(nullptr));
  rig.speak("you");
  // The fake sends the unfinished "fin" before the final, so this also covers interim text.
  EXPECT_TRUE(rig.wait_for({"you", "interim", "fin"}));
  EXPECT_TRUE(rig.wait_for({"you", "final", "final 1"}));
  // The goAway closes the session and a new one opens at once.
  const auto until = std::chrono::steady_clock::now() + 8s;
  while (fake.connection_count() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  // The second speech has to wait for the new connection, as the first one is on its way out.
  ASSERT_EQ(fake.connection_count(), 2u);
  rig.speak("you");
  EXPECT_TRUE(rig.wait_for({"you", "final", "final 2"}));
  EXPECT_EQ(run(*rig.app, ai_live_stop(*rig.app)), json(nullptr));
  EXPECT_EQ(rig.count("degraded"), 0u);
  EXPECT_EQ(rig.count("final"), 2u);
  // "closed" marks the end of the side and not of a connection: two connections, one event.
  EXPECT_EQ(rig.count("closed"), 1u);

  const auto connections = fake.connections();
  // The client closed the old connection properly and did not just drop it.
  EXPECT_TRUE(connections[0].client_closed);
  for (const auto& c : connections) {
    EXPECT_EQ(c.request.target, "/ws/google.cloud.aiplatform.v1beta1.LlmBidiService/BidiGenerateContent");
    EXPECT_EQ(c.request.header("Host"), std::string(kVertexEuHost));
    ASSERT_FALSE(c.messages.empty());
    // Compared as text, so the order of the keys counts too. The page's "en" goes out as "en-US",
    // and the model path carries the project and the "eu" location.
    EXPECT_EQ(c.messages[0],
              R"({"setup":{"generationConfig":{"responseModalities":["TEXT"]},"inputAudioTranscription":)"
              R"({"languageCodes":["en-US"],"mode":"VERBATIM"},"model":"projects/acme-p/locations/eu/publishers/)"
              R"(google/models/gemini-3.5-transcribe-live"}})");
    // Google's counterpart to the Azure commit: the quiet after each speech sends it, so both
    // connections must have had one.
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), google_audio_end()), c.messages.end());
  }
  // The start's fresh token, then the cache for every opening.
  EXPECT_EQ(rig.tokens->forces(), (std::vector<bool>{true, false, false}));
}

// A TCP listener on 127.0.0.1 that never accepts: a connection to it completes in the kernel and
// then hears nothing, not even the TLS handshake.
class SilentListener {
 public:
  // Port 0 lets the system pick a free port, so cases cannot collide. Listening without accepting
  // is enough for the kernel to complete the TCP connection.
  SilentListener() {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
  }
  // Reads back the port the system picked.
  asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
};

// Runs a table of starts that must fail and checks two texts for each: the sentence the user gets
// and the line in the log. They often differ; a Google 403 tells the user to ask the IT contact,
// while the log names the project.
TEST(LiveEndToEnd, FailedStartsAnswerTheirSentence) {
  struct Case {
    std::string name;
    bool azure;
    // One script for each connection, in order. An empty list also states that the fake must not
    // be reached at all.
    std::vector<LiveFakeScript> scripts;
    // The last step serves again when more tokens are asked for: the Google 401 case has one step
    // and asks three times.
    std::vector<ScriptedTokens::Step> tokens;
    std::string answer;
    std::string logged;  // after "live text: start failed: "
    bool silent_server = false;  // the connection goes to a listener that never speaks
    bool short_steps = false;    // each step of the opening may take 2 s instead of 10 s
  };
  // Turns the connection down with an HTTP status, so it never becomes a WebSocket.
  auto refuse = [](int status, std::string body = {}) {
    LiveFakeScript s;
    s.refuse_status = status;
    s.refuse_body = std::move(body);
    return s;
  };
  // Lets the WebSocket open, then closes it with this code and reason where the set-up would be
  // answered.
  auto setup_close = [](std::uint16_t code, std::string reason) {
    LiveFakeScript s;
    s.setup_close = code;
    s.setup_close_reason = std::move(reason);
    return s;
  };
  // Answers the set-up with the given text, for a service that reports an error or other settings
  // than those asked for.
  auto setup_answer = [](std::string text) {
    LiveFakeScript s;
    s.setup_answer = std::move(text);
    return s;
  };
  LiveFakeScript unanswered;
  // The connection opens and takes the set-up but gets no answer, which leaves only the time limit
  // to end the step.
  unanswered.answer_setup = false;
  const auto ok = ScriptedTokens::ok("tok-1");
  const std::string azure_busy = "Azure could not take the meeting right now. Try Start again.";
  const std::string google_busy = "Google could not take the meeting right now. Try Start again.";
  // The close code matters: for Azure, 1008 reads as a refusal and 1000 as not reached. For
  // Google, the reason sent with 1008 decides between missing access and a general refusal.
  const std::vector<Case> cases = {
      {"azure 503", true, {refuse(503)}, {ok}, azure_busy, "Azure answered 503"},
      {"azure 401 twice", true, {refuse(401), refuse(401)}, {ok},
       "Azure did not accept the sign-in. Sign in again in Settings",
       "Azure did not accept the sign-in. Sign in again in Settings"},
      {"azure 429", true, {refuse(429)}, {ok},
       "Azure has too many new live sessions just now. Try again in a minute",
       "Azure has too many new live sessions just now. Try again in a minute"},
      {"azure 403", true, {refuse(403)}, {ok},
       "Your company's Azure setup does not let Zonte use AI. Ask your IT contact.",
       "No Azure AI access at acme-ai.cognitiveservices.azure.com"},
      {"azure refused with a code", true, {setup_answer(R"({"type":"error","error":{"code":"quota_x"}})")}, {ok},
       azure_busy, "Azure refused the live connection (quota_x)"},
      {"azure other settings", true,
       {setup_answer(R"({"type":"session.updated","session":{"input_audio_sampling_rate":24000}})")}, {ok}, azure_busy,
       "Azure refused the live connection (session)"},
      {"azure close 1008", true, {setup_close(1008, "")}, {ok}, azure_busy, "Azure refused the live connection"},
      {"azure close 1000", true, {setup_close(1000, "")}, {ok}, "Azure could not be reached",
       "Azure could not be reached"},
      {"azure sign-in service away", true, {}, {ScriptedTokens::fails(AiAccessError::Kind::TokenServiceUnreachable, "down")},
       "Microsoft sign-in could not be reached", "Microsoft sign-in could not be reached"},
      {"azure not signed in", true, {}, {ScriptedTokens::fails(AiAccessError::Kind::NotSignedIn)},
       "Sign in in Settings to use AI", "Sign in in Settings to use AI"},
      {"google 401 then 403 scope", false,
       {refuse(401), refuse(403, R"({"error":{"status":"PERMISSION_DENIED","message":"ACCESS_TOKEN_SCOPE_INSUFFICIENT"}})")},
       {ok}, "Google Cloud access was not allowed \u2014 sign in again and allow it",
       "Google Cloud access was not allowed \u2014 sign in again and allow it"},
      {"google 403", false, {refuse(403, "{}")}, {ok},
       "Your company's Google setup does not let Zonte use AI. Ask your IT contact.",
       "No Vertex AI access on project acme-p"},
      {"google 400", false, {refuse(400, R"({"error":{"status":"INVALID_ARGUMENT"}})")}, {ok}, google_busy,
       "Google answered 400 (INVALID_ARGUMENT)"},
      {"google close 1008 denied", false, {setup_close(1008, "PERMISSION_DENIED")}, {ok},
       "Your company's Google setup does not let Zonte use AI. Ask your IT contact.",
       "No Vertex AI access on project acme-p"},
      {"google close 1008 code", false, {setup_close(1008, "RESOURCE_EXHAUSTED: quota exceeded")}, {ok}, google_busy,
       "Google refused the live connection (RESOURCE_EXHAUSTED)"},
      // Each step has its own time limit (shortened here): a connection that never completes,
      // and a set-up that is never answered.
      {"azure connect times out", true, {}, {ok}, "Azure did not answer in time", "Azure did not answer in time", true, true},
      {"azure set-up unanswered", true, {unanswered}, {ok}, "Azure did not answer in time", "Azure did not answer in time",
       false, true},
      {"google connect times out", false, {}, {ok}, google_busy, "Google did not answer in time", true, true},
      {"google set-up unanswered", false, {unanswered}, {ok}, google_busy, "Google did not answer in time", false, true},
  };
  // Each case builds its own rig and fake, so no cached setup, token step or session carries over
  // to the next.
  for (const auto& c : cases) {
    LiveRig rig;
    ASSERT_TRUE(rig.certs.ok());
    // Set before rig.options, which takes its token source from here.
    rig.tokens = ScriptedTokens::make(c.tokens);
    rig.write_setup(c.azure ? testing::azure_setup(kAzureVoice) : testing::google_setup("acme-p"));
    LiveFake fake(rig.certs, c.azure ? LiveFake::Kind::Azure : LiveFake::Kind::Google, c.scripts);
    SilentListener silent;
    LiveOptions options = rig.options(fake);
    if (c.short_steps) options.net.step_limit = 2s;
    if (c.silent_server) {
      // Both routes are turned to the silent listener, so this works for either vendor.
      for (auto& [host, endpoint] : options.net.connect_to) endpoint = silent.endpoint();
    }
    ::testing::internal::CaptureStderr();
    auto answer = run(*rig.app, ai_live_start(*rig.app, json{{"legs", json::array({{{"leg", "you"}, {"lang", "en"}}})}},
                                              std::move(options)));
    // Taken before any ASSERT can leave the test: googletest allows one stderr capture at a time,
    // so an open one would break the next.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.answer) << c.name;
    // The line break at the end makes the logged text match in full; "Azure refused the live
    // connection" must not pass when a code in brackets follows it.
    EXPECT_NE(err.find("live text: start failed: " + c.logged + "\n"), std::string::npos) << c.name << ": " << err;
    // A failed start must leave no session behind, or the next audio call would find one.
    EXPECT_FALSE(rig.app->state<setup::AiState>().live.slot.has_value()) << c.name;
    // True for the failed tokens, where no connection is tried, and for the silent listener, which
    // takes the connection in the fake's place.
    if (c.scripts.empty()) EXPECT_EQ(fake.connection_count(), 0u) << c.name;
    if (c.short_steps && !c.silent_server) {
      // The step that timed out is the wait for the answer: the set-up itself arrived.
      EXPECT_TRUE(fake.wait_closed(1, 10s)) << c.name;
      const auto connections = fake.connections();
      ASSERT_EQ(connections.size(), 1u) << c.name;
      // The single message is the set-up, which proves that the connection itself was complete.
      EXPECT_EQ(connections[0].messages.size(), 1u) << c.name;
    }
    if (c.name == "google 401 then 403 scope") {
      // Fresh for the start, from the cache for the opening, then forced again after the 401.
      EXPECT_EQ(rig.tokens->forces(), (std::vector<bool>{true, false, true}));
      // The missing scope is reported back to the token source once, with the same sentence the
      // user reads.
      ASSERT_EQ(rig.tokens->refused().size(), 1u);
      EXPECT_EQ(rig.tokens->refused()[0].second, "Google Cloud access was not allowed \u2014 sign in again and allow it");
    }
  }
}

// Two sides open side by side and only one is denied. The start must wait for both, answer the
// failure and keep nothing of the side that worked.
TEST(LiveEndToEnd, AStartWaitsForBothSidesAndAnswersTheFirstSidesFailure) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::google_setup("acme-p"));
  LiveFake fake(rig.certs, LiveFake::Kind::Google);
  LiveFakeScript denied;
  denied.setup_close = 1008;
  denied.setup_close_reason = "PERMISSION_DENIED";
  // Chosen by the language in the set-up, because the order in which the two sides connect is not
  // fixed. "en" becomes "en-US", so this denies the "you" side.
  fake.script_by_setup(R"(["en-US"])", denied);
  ::testing::internal::CaptureStderr();
  auto answer = rig.start(fake, json::array({{{"leg", "you"}, {"lang", "en"}}, {{"leg", "them"}, {"lang", "de"}}}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.error(), "Your company's Google setup does not let Zonte use AI. Ask your IT contact.");
  EXPECT_NE(err.find("live text: start failed: No Vertex AI access on project acme-p\n"), std::string::npos) << err;
  // The other side opened, and its connection went when the start failed: no owner, no events.
  ASSERT_TRUE(fake.wait_closed(2, 5s));
  const auto connections = fake.connections();
  ASSERT_EQ(connections.size(), 2u);
  // Neither connection ended with a close from the client: the fake closed one, and the other was
  // dropped when the start failed.
  for (const auto& c : connections) EXPECT_FALSE(c.client_closed);
  // Not even "closed" may appear, since the page was never told of a running session.
  EXPECT_TRUE(rig.seen().empty());
  EXPECT_FALSE(rig.app->state<setup::AiState>().live.slot.has_value());
}

// A request for a new session ends the running one even when the request itself turns out to be
// invalid.
TEST(LiveEndToEnd, StartWithTheSameSideTwiceStopsTheRunningSessionAndFails) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::google_setup("acme-p"));
  LiveFake fake(rig.certs, LiveFake::Kind::Google);
  ASSERT_EQ(rig.start(fake, json::array({{{"leg", "them"}, {"lang", "da"}}})), json(nullptr));
  // Both entries name "you", which the start refuses with its own text for wrong sides.
  auto answer = rig.start(fake, json::array({{{"leg", "you"}, {"lang", "en"}}, {{"leg", "you"}, {"lang", "en"}}}));
  EXPECT_EQ(answer.error(), std::string(kLiveSidesText));
  EXPECT_TRUE(rig.wait_for({"them", "closed", ""}, 100ms));  // already there when the start answered
  // Still the one connection of the first session: the sides are checked before anything is
  // opened.
  EXPECT_EQ(fake.connection_count(), 1u);
  // The first session does not come back after the failed start.
  EXPECT_EQ(ai_live_audio(*rig.app, true, "them", std::string(3200, '\0')).error(), kLiveNotRunning);
}

// A test build's network reaches the program's own AI routes, which take no options of their
// own here: both live sides and the summary (a plain POST to the live service's host name) get to
// the fake with the network's token, the fake's certificate checked against the test authority.
TEST(LiveEndToEnd, TheTestNetworkCarriesTheLiveAndSummaryRoutes) {
  LiveRig rig;
  ASSERT_TRUE(rig.certs.ok());
  rig.write_setup(testing::google_setup("acme-p"));
  LiveFake fake(rig.certs, LiveFake::Kind::Google);
  // The same fake also answers plain POSTs, so a single server can stand for the live service and
  // generateContent, which share a host name.
  fake.answer_posts(R"({"candidates":[{"content":{"parts":[{"text":"the summary"}]}}]})");
  TestNetwork net;
  net.extra_ca_pem = rig.certs.ca_text();
  net.connect_to[std::string(kVertexEuHost) + ":443"] = fake.endpoint();
  net.ai_token = "net-token";
  // Stored as app state, where the routes find it by themselves; the calls below pass no options.
  rig.app->states().manage(std::make_shared<TestNetwork>(net));

  const json legs = json::array({{{"leg", "you"}, {"lang", "en"}}, {{"leg", "them"}, {"lang", "de"}}});
  // Called directly and not through rig.start, which would hand over its own routes and tokens and
  // hide what is tested here.
  ASSERT_EQ(run(*rig.app, ai_live_start(*rig.app, json{{"legs", legs}})), json(nullptr));
  rig.speak("you");
  rig.speak("them");
  EXPECT_TRUE(rig.wait_count("final", 2));
  EXPECT_EQ(run(*rig.app, ai_live_stop(*rig.app)), json(nullptr));
  const auto connections = fake.connections();
  ASSERT_EQ(connections.size(), 2u);
  // The token comes from the network's settings and not from the rig's script, which would have
  // given "tok-1".
  for (const auto& c : connections) EXPECT_EQ(c.request.header("Authorization"), "Bearer net-token");

  SummaryRequest request;
  request.lines = {{"10:00", "hello from the meeting", std::nullopt}};
  request.lang_name = "English";
  auto summary = run(*rig.app, ai_summarize(*rig.app, request));
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, json("the summary"));
  auto posts = fake.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].first.header("Authorization"), "Bearer net-token");
  EXPECT_EQ(posts[0].first.header("Host"), std::string(kVertexEuHost));
  // The spoken line reached the provider inside the prompt.
  EXPECT_NE(posts[0].second.find("hello from the meeting"), std::string::npos);
  EXPECT_TRUE(rig.tokens->forces().empty()) << "the sign-in's tokens were never asked for";

  // Without the test authority the fake's certificate is refused: the routes do check it.
  net.extra_ca_pem.clear();
  // The app holds its own copy of the network, so the change to `net` counts only after it is
  // handed over again.
  rig.app->states().manage(std::make_shared<TestNetwork>(net));
  EXPECT_FALSE(run(*rig.app, ai_summarize(*rig.app, request)));
  // Still the one earlier POST: the certificate was refused during the handshake, before any
  // request was sent.
  EXPECT_EQ(fake.posts().size(), 1u);
}

}  // namespace
}  // namespace zonte::ai
