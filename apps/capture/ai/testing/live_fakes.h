#pragma once
// Test support: the Azure realtime transcription service and the Google live service as this
// program speaks to them, on the TLS WebSocket fake. Each records every connection (its upgrade
// request, every message byte for byte, whether the client closed) and answers from a script per
// connection: refuse the upgrade, answer the set-up (or not, or with a Close), then transcribe:
// a flush after audio with speech in it answers one final text "final {n}" (Google sends the
// interim text "fin" when speech starts; n counts the fake's finals over all its connections); after its first final
// a connection may end with a Close or a goAway. A plain POST on the same address (the one-shot
// calls share the live service's host name) is recorded and answered with `answer_posts`' body.

#include "ai/testing/ws_fake.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>

namespace zonte::testing {

struct LiveFakeScript {
  int refuse_status = 0;  // non-zero: the upgrade is answered with this status and body
  std::string refuse_body;
  bool answer_setup = true;             // false: the set-up is never answered
  std::optional<std::string> setup_answer;  // a text in place of the confirmation
  std::uint16_t setup_close = 0;        // non-zero: a Close with this code (and reason) answers the set-up
  std::string setup_close_reason;
  std::uint16_t close_after_final = 0;  // non-zero: after the first final, a Close with this code
  bool go_away_after_final = false;     // Google: after the first final, a goAway message
};

struct LiveFakeConnection {
  WsRequest request;
  std::vector<std::string> messages;  // every text message, in order
  bool client_closed = false;         // a Close frame came from the client
  int unmasked = 0;
};

class LiveFake {
 public:
  enum class Kind { Azure, Google };

  LiveFake(const TestCertificates& certs, Kind kind, std::vector<LiveFakeScript> scripts = {})
      : kind_(kind), scripts_(std::move(scripts)),
        server_(certs, [this](WsPeer& peer) { return serve(peer); }) {}

  // From its set-up message on, a connection whose set-up holds `text` follows `script` (its
  // set-up answer fields), whatever its place in the order of connections.
  void script_by_setup(std::string text, LiveFakeScript script) {
    std::lock_guard lock(mutex_);
    by_setup_.emplace_back(std::move(text), std::move(script));
  }

  boost::asio::ip::tcp::endpoint endpoint() const { return server_.endpoint(); }

  // The JSON body every plain POST is answered with (status 200).
  void answer_posts(std::string body) {
    std::lock_guard lock(mutex_);
    post_answer_ = std::move(body);
  }
  // Every plain POST so far: the request and its body.
  std::vector<std::pair<WsRequest, std::string>> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }

  std::vector<LiveFakeConnection> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::size_t connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  // Waits until `n` connections have been closed by the client (or have ended).
  bool wait_closed(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_ >= n; });
  }

 private:
  static bool has_speech(const std::string& base64) {
    // Silence is all zero bytes: "A" characters (and padding) only.
    return base64.find_first_not_of("A=") != std::string::npos;
  }

  boost::asio::awaitable<void> serve(WsPeer& peer) {
    if (peer.request.method == "POST") {
      auto body = co_await peer.read_body();
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        posts_.emplace_back(peer.request, body.value_or(""));
        answer = post_answer_;
      }
      if (body && !answer.empty()) co_await peer.answer_ok(std::move(answer));
      else co_await peer.refuse(404, "{}");
      co_return;
    }
    std::size_t index;
    LiveFakeScript script;
    {
      std::lock_guard lock(mutex_);
      index = connections_.size();
      connections_.push_back({peer.request, {}, false, 0});
      if (index < scripts_.size()) script = scripts_[index];
    }
    auto record = [&](auto change) {
      std::lock_guard lock(mutex_);
      change(connections_[index]);
    };
    auto finish = [&] {
      std::lock_guard lock(mutex_);
      connections_[index].unmasked = peer.unmasked_frames.load();
      ++ended_;
      changed_.notify_all();
    };
    if (script.refuse_status != 0) {
      co_await peer.refuse(script.refuse_status, script.refuse_body);
      finish();
      co_return;
    }
    co_await peer.accept();
    bool setup_seen = false;
    bool speech = false;
    int finals = 0;
    for (;;) {
      auto frame = co_await peer.read_message();
      if (!frame) break;
      if (frame->opcode == WsPeer::Close) {
        record([](LiveFakeConnection& c) { c.client_closed = true; });
        co_await peer.send_close(0);
        co_await peer.close_notify();
        break;
      }
      record([&](LiveFakeConnection& c) { c.messages.push_back(frame->payload); });
      if (!setup_seen) {
        setup_seen = true;
        {
          std::lock_guard lock(mutex_);
          for (const auto& [text, by_text] : by_setup_) {
            if (frame->payload.find(text) != std::string::npos) script = by_text;
          }
        }
        if (script.setup_close != 0) {
          co_await peer.send_close(script.setup_close, script.setup_close_reason);
          co_await peer.drain();
          break;
        }
        if (!script.answer_setup) continue;
        if (script.setup_answer) {
          co_await peer.send_text(*script.setup_answer);
        } else if (kind_ == Kind::Azure) {
          co_await peer.send_text(R"({"type":"session.updated","session":{"input_audio_sampling_rate":16000,)"
                                  R"("input_audio_transcription":{"model":"mai-transcribe-2"},"turn_detection":null}})");
        } else {
          co_await peer.send_text(R"({"setupComplete":{}})");
        }
        continue;
      }
      const auto message = nlohmann::json::parse(frame->payload, nullptr, false);
      bool flush = false;
      if (kind_ == Kind::Azure) {
        const std::string type = message.value("type", "");
        if (type == "input_audio_buffer.append") speech |= has_speech(message.value("audio", ""));
        if (type == "input_audio_buffer.clear") speech = false;
        flush = type == "input_audio_buffer.commit";
      } else if (message.contains("realtimeInput")) {
        const auto& input = message["realtimeInput"];
        const bool was_speech = speech;
        if (input.contains("audio")) speech |= has_speech(input["audio"].value("data", ""));
        // The interim text comes as speech starts and shows until the flush's final replaces it.
        if (speech && !was_speech) {
          co_await peer.send_text(nlohmann::json{{"serverContent", {{"interimInputTranscription", {{"text", "fin"}}}}}}.dump());
        }
        flush = input.contains("audioStreamEnd");
      }
      if (!flush || !speech) continue;
      speech = false;
      ++finals;
      std::string text;
      {
        std::lock_guard lock(mutex_);
        text = "final " + std::to_string(++finals_);
      }
      if (kind_ == Kind::Azure) {
        co_await peer.send_text(nlohmann::json{{"type", "conversation.item.input_audio_transcription.completed"},
                                               {"transcript", " " + text + "\n"}}
                                    .dump());
      } else {
        co_await peer.send_text(nlohmann::json{{"serverContent", {{"inputTranscription", {{"text", text}}}}}}.dump());
      }
      if (finals == 1 && script.close_after_final != 0) {
        co_await peer.send_close(script.close_after_final, "server trouble");
        co_await peer.drain();
        break;
      }
      if (finals == 1 && script.go_away_after_final) co_await peer.send_text(R"({"goAway":{"timeLeft":"5s"}})");
    }
    finish();
  }

  Kind kind_;
  std::vector<LiveFakeScript> scripts_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LiveFakeConnection> connections_;
  std::size_t ended_ = 0;
  int finals_ = 0;
  std::string post_answer_;
  std::vector<std::pair<WsRequest, std::string>> posts_;
  std::vector<std::pair<std::string, LiveFakeScript>> by_setup_;
  WsFake server_;  // last: it stops before the state its connections use goes
};

}  // namespace zonte::testing
