/*
 * Performs one blocking HTTPS GET with libcurl and gives back the whole answer from memory.
 * https_get points both curl callbacks at a Transfer on its own stack: on_header keeps the length
 * of the response now being read, and on_body collects the bytes under the cap and reports each
 * piece. Once the transfer has ended, the Transfer's own flag is read before curl's result code.
 */
#include "apps/capture/shell/update_download.h"

#include "platform/core/curl_stop.h"
#include "platform/core/tls_floor.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace zonte::shell {

namespace {

struct Transfer {
  const HttpsGet* request;
  HttpsAnswer answer;
  bool too_large = false;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A new status line starts a new response (after a redirect or a 100): forget the old length.
  if (line.starts_with("HTTP/")) {
    t->answer.content_length.reset();
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A value that does not parse clears the length, so on_piece then reports no total.
    if (name == "content-length") t->answer.content_length = parse_content_length(trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before the append, so the body cannot grow past max_bytes; a body of exactly max_bytes
  // still passes.
  if (t->answer.body.size() + n > t->request->max_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->answer.body.append(data, n);
  if (t->request->on_piece) t->request->on_piece(t->answer.body.size(), t->answer.content_length);
  return n;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  // from_chars accepts no plus sign, so one is taken off first: "+600000" gives 600000, while
  // "++5" still fails.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
  // The end check refuses leftovers: "60x" reads as 60 but stops at the x. A number too big for 64
  // bits fails through the error code.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return out;
}

std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("cannot start a web request");
  Transfer transfer{&request, {}, false};
  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  // libcurl keeps a pointer to the list and does not copy it, so it has to live until the transfer
  // is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  require_tls_floor(c);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Never hand our headers to another host after a redirect.
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
  if (request.total_timeout_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, request.total_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  end_transfer_on_stop(c, request.stop);
  const CURLcode code = curl_easy_perform(c);
  // Comes before the code check, because the 0 returned by on_body also makes curl fail, with a
  // write error that would hide the real reason.
  if (transfer.too_large) return std::unexpected("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  if (code != CURLE_OK) {
    std::string text = error_text[0] != 0 ? error_text : curl_easy_strerror(code);
    return std::unexpected("web request failed: " + text);
  }
  // A 404 or 500 gets here too and counts as an answer; the caller judges the status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  return std::move(transfer.answer);
}

}  // namespace zonte::shell
