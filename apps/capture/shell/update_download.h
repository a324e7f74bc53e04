#pragma once
// HTTPS GET for the updater on libcurl: the feed's release description and the package, with a
// size cap, time-outs, the response's Content-Length and a callback per received piece. Only
// https is spoken, redirects included; certificates and host names are always checked.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zonte::shell {

struct HttpsGet {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string user_agent;
  // Replaces the system's certificate store. Only tests set it, through the updater's config.
  std::filesystem::path ca_file;
  std::size_t max_bytes = 1u << 20;
  long connect_timeout_seconds = 30;
  long total_timeout_seconds = 0;  // 0: none, only the stall limit
  long stall_seconds = 60;         // fails when less than 1 byte/s arrives for this long
  // A stop request ends the transfer with a failure within about a second (the program's exit).
  std::stop_token stop;
  // After each piece: bytes so far and the response's Content-Length, if it gave a valid one.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_piece;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
  std::optional<std::uint64_t> content_length;
};

// Fails with a text on a transport error or a body past the cap; any status is an answer.
std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request);

// "Content-Length" as decimal digits, optionally preceded by "+"; nothing for anything else.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace zonte::shell
