#pragma once
// The self-test build's network, read from the JSON file after "--test-network":
//   {"caFile": "<PEM file trusted beside the system store>",
//    "connectTo": {"<host>:<port>": <port on 127.0.0.1>, ...},
//    "aiToken": "<bearer token of every AI call>",
//    "liveFake": {"kind": "google" | "azure", "hosts": ["<host>:<port>", ...],
//                 "postAnswer": "<JSON body every plain POST to it is answered with>"},
//    "webViews": {"proxy": "http://127.0.0.1:<port>", "trust": {"<host>": "<PEM certificate file>"}}}
// Every member may be left out. "webViews" sends the pages' own requests (WebSockets, event
// streams) through that proxy and accepts each named host's certificate (see WebTestNetwork). "liveFake" starts the in-process live transcription fake with a
// certificate made now for its host names; its authority is trusted and its hosts reach it.

#include "apps/capture/ai/testing/live_fakes.h"
#include "platform/core/test_network.h"
#include "platform/webview/webview_app.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace zonte::capture {

struct SelftestNetwork {
  TestNetwork network;
  std::optional<webview::WebTestNetwork> web;
  // The in-process fake and its certificate files: kept until the program ends.
  std::unique_ptr<testing::TestCertificates> certs;
  std::unique_ptr<testing::LiveFake> live;
};

std::expected<std::unique_ptr<SelftestNetwork>, std::string> load_selftest_network(const std::filesystem::path& file);

}  // namespace zonte::capture
