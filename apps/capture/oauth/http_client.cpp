/*
 * Posts a form over HTTPS with libcurl and turns answer bytes into UTF-8 text. Each post_form call
 * builds its own handle from the stored options, collects the body through a size-limited callback
 * and returns status, type and raw bytes. Decoding is a separate step that the caller makes with
 * decode_answer_text. An HTTP error status still counts as an answer; the error branch is for
 * transfers that failed.
 */
#include "oauth/http_client.h"

#include "oauth/form.h"
#include "platform/core/curl_extra_ca.h"
#include "platform/core/tls_floor.h"
#include "platform/core/unicode.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace zonte::oauth {
namespace {

// 1 MiB; a body of exactly this size is still accepted.
constexpr std::size_t kAnswerLimit = 1 << 20;

// Must run before any easy handle is made; call_once keeps clients built on several threads from
// initialising libcurl twice.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer, so post_form reports
// an error rather than a truncated body.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // An answer this large is no token reply; stop reading rather than grow without bound.
  if (sink->body->size() + n > kAnswerLimit) return 0;
  sink->body->append(data, n);
  return n;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Gives the name in lower case without quotes: application/json; charset="UTF-8" yields utf-8.
// Empty when no charset is named.
std::string charset_of(std::string_view content_type) {
  std::string type = lower(content_type);
  std::size_t at = type.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = type.substr(at + 8);
  std::size_t end = value.find(';');
  if (end != std::string::npos) value.resize(end);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Joins surrogate pairs into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
// lone surrogate becomes U+FFFD and uses up one unit, so the unit after it is still read on its
// own.
std::string from_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  auto unit = [&](std::size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(u));
  }
  // An odd byte at the end is half a unit and cannot be decoded.
  if (i < bytes.size()) append_utf8(out, U'\uFFFD');
  return out;
}

std::string from_latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

}  // namespace

// The byte-order mark is removed from the result. Without one, "utf-16" is read as little-endian,
// and a charset not listed here falls back to UTF-8.
std::string decode_answer_text(std::string_view content_type, std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return from_utf16(body.substr(2), false);
  if (body.starts_with("\xFE\xFF")) return from_utf16(body.substr(2), true);
  std::string charset = charset_of(content_type);
  if (charset == "utf-16le" || charset == "utf-16") return from_utf16(body, false);
  if (charset == "utf-16be") return from_utf16(body, true);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" || charset == "us-ascii")
    return from_latin1(body);
  return utf8_lossy(body);
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) { global_init_once(); }

std::expected<HttpAnswer, std::string> HttpClient::post_form(std::string_view url, std::string_view body) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("cannot create the HTTP client"));
  CURL* h = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  HttpAnswer answer;
  Sink sink{&answer.body};
  std::string url_text(url);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"), &curl_slist_free_all);
  // curl_slist_append returns the head of the same list, so release must give up ownership first;
  // otherwise reset would free the list it is about to hold.
  headers.reset(curl_slist_append(headers.release(), "Accept: application/json"));
  for (const auto& header : options_.headers) headers.reset(curl_slist_append(headers.release(), header.c_str()));
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(nullptr, &curl_slist_free_all);
  for (const auto& entry : options_.connect_to) connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  require_tls_floor(h);
  // A redirect comes back as an ordinary answer with its 3xx status, so the form body is not sent
  // on to another address.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  // The view need not end in a zero byte, so the length is given explicitly. libcurl does not copy
  // POSTFIELDS, so the body must stay alive until the transfer ends.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "zonte");
  // An empty proxy string tells libcurl to ignore the proxy variables of the environment as well.
  if (options_.no_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  if (!options_.extra_ca_pem.empty()) {
    trust_extra_ca(h, options_.extra_ca_pem);
  }

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    // libcurl may leave the buffer empty, in which case the general text for the code is used.
    std::string text = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    return std::unexpected(std::move(text));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  char* type = nullptr;
  // The pointer belongs to the handle and is null when the answer had no such header, so the text
  // is copied before the handle is cleaned up.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) answer.content_type = type;
  return answer;
}

}  // namespace zonte::oauth
