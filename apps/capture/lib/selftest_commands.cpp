#include "apps/capture/lib/selftest_commands.h"

#include "apps/capture/ai/live_start.h"
#include "apps/capture/ai/testing/ai_rig.h"
#include "apps/capture/ai/testing/live_fakes.h"
#include "apps/capture/login/state.h"
#include "apps/capture/setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <fstream>

#include <algorithm>

namespace zonte::capture {

using nlohmann::json;
using webview::Invocation;
using webview::Reply;

namespace {

// Live text against the fake Azure and Google services on 127.0.0.1: made on first use, kept
// until the program ends. The test authority, the fakes' addresses and a token source reach the
// start only here, in the test build.
struct LiveFakes {
  testing::TestCertificates certs =
      testing::TestCertificates::make({testing::kAzureHost, std::string(ai::kVertexEuHost)});
  testing::LiveFake azure{certs, testing::LiveFake::Kind::Azure};
  testing::LiveFake google{certs, testing::LiveFake::Kind::Google};
  std::shared_ptr<testing::ScriptedTokens> tokens =
      testing::ScriptedTokens::make({testing::ScriptedTokens::ok("selftest-token")});

  ai::LiveOptions options(bool use_azure) {
    ai::LiveOptions o;
    o.tokens = tokens->source();
    o.net.tls = ai::live_tls_with_roots(certs.ca_text());
    const auto& fake = use_azure ? azure : google;
    o.net.connect_to[testing::kAzureHost + ":443"] = fake.endpoint();
    o.net.connect_to[std::string(ai::kVertexEuHost) + ":443"] = fake.endpoint();
    return o;
  }
};

}  // namespace

void add_selftest_commands(webview::WebviewApp& app, Dispatcher& table) {
  // ai_live_start with the fakes: {provider: "azure" | "google", req}. The setup file is written
  // for the provider first; audio and the stop then go through the program's own commands.
  auto fakes = std::make_shared<std::shared_ptr<LiveFakes>>();
  table.add_extra("selftest_live_start", [&app, fakes](const Invocation& call) {
    const json args = call.args();
    boost::asio::co_spawn(
        app.runtime(),
        [&app, fakes, args, call]() -> boost::asio::awaitable<void> {
          if (!*fakes) *fakes = std::make_shared<LiveFakes>();
          const bool use_azure = args.value("provider", "") == "azure";
          const std::string setup =
              use_azure ? testing::azure_setup(R"(,"voiceLive":{"endpoint":"wss://)" + testing::kAzureHost +
                                               R"(/voice-live/realtime"})")
                        : testing::google_setup("selftest-p");
          std::filesystem::create_directories(app.folders().app_config);
          std::ofstream(app.folders().app_config / "ai.json", std::ios::binary | std::ios::trunc) << setup;
          setup::forget_ai_setup(app);
          auto answer = co_await ai::ai_live_start(app, args.value("req", json()), (*fakes)->options(use_azure));
          call.respond(answer ? Reply::success(*answer) : Reply::failure(answer.error()));
        },
        boost::asio::detached);
  });

  // Raw body in; JSON about it back, or the body reversed as raw bytes when asked.
  table.add_extra("selftest_raw", [](const Invocation& call) {
    if (!call.raw()) {
      call.respond(Reply::failure("selftest_raw needs a raw body"));
      return;
    }
    const auto& raw = *call.raw();
    auto header = [&](const std::string& name) {
      auto it = raw.headers.find(name);
      return it == raw.headers.end() ? json(nullptr) : json(it->second);
    };
    if (header("x-answer") == "bytes") {
      std::string reversed(raw.bytes.rbegin(), raw.bytes.rend());
      call.respond(Reply::binary(std::move(reversed)));
      return;
    }
    if (header("x-answer") == "failure") {
      call.respond(Reply::failure(json{{"code", 7}, {"message", "refused on purpose"}}));
      return;
    }
    unsigned sum = 0;
    for (unsigned char c : raw.bytes) sum += c;
    call.respond(Reply::success(
        {{"length", raw.bytes.size()}, {"leg", header("leg")}, {"sum", sum}, {"window", call.window()}}));
  });

  // Streams `count` JSON and `count` raw messages from a worker, then answers: the page must see
  // every message, in order, before the answer.
  table.add_extra("selftest_channel", [&app](const Invocation& call) {
    auto channel = call.channel(call.args().value("onMessage", json()));
    const int count = call.args().value("count", 0);
    if (!channel) {
      call.respond(Reply::failure("selftest_channel needs a channel"));
      return;
    }
    boost::asio::post(app.runtime(), [channel, count, call] {
      int sent = 0;
      for (int i = 0; i < count; ++i) {
        sent += channel->send_json(json{{"seq", i}}) ? 1 : 0;
        const std::string bytes{static_cast<char>(i & 0xff), static_cast<char>(0xff - (i & 0xff))};
        sent += channel->send_bytes(bytes) ? 1 : 0;
      }
      call.respond(Reply::success({{"sent", sent}}));
    });
  });

  // The back end emits from a worker, then answers: the event must arrive first.
  table.add_extra("selftest_emit", [&app](const Invocation& call) {
    const json args = call.args();
    boost::asio::post(app.runtime(), [&app, args, call] {
      const auto target = args.contains("target") && args["target"].is_string()
                              ? EventTarget::to(args["target"].get<std::string>())
                              : EventTarget::all();
      app.emit(args.value("event", "selftest:event"), args.value("payload", json()), target);
      call.respond(Reply::success(nullptr));
    });
  });

  // The sign-in as signed in ({name, email}), reported to the pages like a real sign-in; the AI
  // calls then take their token from the test network.
  table.add_extra("selftest_signed_in", [&app](const Invocation& call) {
    const json args = call.args();
    auto& login = app.state<login::LoginState>();
    {
      std::lock_guard lock(login.data_mutex);
      login.data.set_signed_in(args.value("name", "Test User"), args.value("email", "test@example.test"));
    }
    login::emit_login_status(app);
    call.respond(Reply::success(nullptr));
  });

  table.add_extra("selftest_exit", [&app](const Invocation& call) {
    app.exit(call.args().value("code", 0));
    call.respond(Reply::success(nullptr));
  });

  // Page -> back end -> page: a back-end listener answers a page's event.
  app.listen("selftest:ping", [&app](const json& payload, const std::optional<std::string>& source) {
    app.emit("selftest:pong", {{"echo", payload}, {"from", source.value_or("")}},
             EventTarget::to(source.value_or("main")));
  });
}

}  // namespace zonte::capture
