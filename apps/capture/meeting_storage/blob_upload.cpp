/*
 * Sends one local file to blob storage with a single PUT and reduces whatever comes back to one of
 * four outcomes. upload_blob fixes the address first, then loops: hash the file on the blocking
 * pool, send it with headers made from that hash, and let classify_upload_status decide whether to
 * finish, renew the token, or wait and go round again. The helpers for names, dates, headers and
 * limits keep no state between calls. The token belongs to the caller and is replaced in place,
 * while the attempt counter and the renewal flag last for one call.
 */
#include "meeting_storage/blob_upload.h"

#include "platform/core/app.h"
#include "platform/core/test_network.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace zonte::meeting_storage {

namespace asio = boost::asio;

std::string content_type_for(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  // The last dot decides and case counts, so "a.tar.gz" is looked up as "gz" and "P.JPG" as "JPG",
  // and neither is found. A trailing dot gives an empty extension, which also falls through.
  if (dot != std::string_view::npos) {
    std::string_view ext = file_name.substr(dot + 1);
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"json", "application/json"}, {"txt", "text/plain; charset=utf-8"}, {"jpg", "image/jpeg"},
        {"png", "image/png"},         {"webm", "audio/webm"},               {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},         {"wav", "audio/wav"},                 {"ogg", "audio/ogg"}};
    for (auto [e, type] : kTypes)
      if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

std::string http_date(std::int64_t seconds) {
  // Fixed tables keep the names English, where strftime would follow the process locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

std::optional<std::string> encode_blob_segment(std::string_view segment) {
  if (segment == "." || segment == "..") return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: as a signed char, 0xC3 would be negative and index kHex out of
  // range below. Here it becomes "%C3".
  for (unsigned char c : segment) {
    // Tab, line feed and carriage return are encoded too, so no two names share a blob.
    bool encode = c <= 0x20 || c >= 0x7F || std::strchr("\"#%/<>?\\`{}", c) != nullptr;
    if (encode) {
      // The percent sign is itself in the encoded set, so a name that already holds "%20" becomes
      // "%2520" and stays distinct from one with a space.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> blob_url(std::string_view base, std::string_view identity, std::string_view folder,
                                    std::string_view file) {
  std::string url(base);
  // Each segment brings its own leading slash, so a base that ends in one would otherwise give a
  // double slash.
  if (url.ends_with('/')) url.pop_back();
  for (std::string_view segment : {identity, folder, file}) {
    auto encoded = encode_blob_segment(segment);
    if (!encoded) return std::nullopt;
    url += '/';
    url += *encoded;
  }
  return url;
}

std::vector<http::Header> upload_headers(std::string_view md5_base64, std::uint64_t size, std::string_view file_name,
                                         std::string_view date) {
  return {{"x-ms-blob-type", "BlockBlob"},
          {"Content-MD5", std::string(md5_base64)},
          {"Content-Type", content_type_for(file_name)},
          {"Content-Length", std::to_string(size)},
          {"x-ms-version", std::string(kBlobServiceVersion)},
          {"x-ms-date", std::string(date)}};
}

std::chrono::seconds upload_time_limit(std::uint64_t size) {
  // Adding 49,999 makes the integer division round up: 50,000 bytes give 99,999 / 50,000 = 1, so
  // 31 s, and 50,001 give 2, so 32 s.
  return std::chrono::seconds(30 + (size + 49'999) / 50'000);
}

// The order of the checks carries the rules: a first 401 asks for a renewal, and a 401 after one
// falls to the next line as Refused. Status 0, which upload_blob uses for local file trouble,
// matches no range and ends as Failed with its code.
UploadClass classify_upload_status(std::optional<std::uint16_t> status, std::optional<std::string> code, bool renewed) {
  using K = UploadClass::Kind;
  if (!status) return {K::Transient, {}};
  const std::uint16_t s = *status;
  // Refused and Failed thus carry text even without a code: a bare 404 reads "HTTP 404".
  auto named = [&] { return code && !code->empty() ? *code : "HTTP " + std::to_string(s); };
  if (s >= 200 && s <= 299) return {K::Ok, {}};
  if (s == 401 && !renewed) return {K::RefreshToken, {}};
  if (s == 401 || s == 403 || s == 404) return {K::Refused, named()};
  if (s == 408 || s == 429 || (s >= 500 && s <= 599)) return {K::Transient, {}};
  return {K::Failed, named()};
}

std::string base64(std::span<const unsigned char> bytes) {
  // Four characters per started group of three bytes: a 16-byte MD5 gives 4 * 6 = 24.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator and is
  // not counted in n.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::expected<FileDigest, std::string> file_md5_base64(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_NONBLOCK
  // keeps it from hanging on a FIFO that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  FileDigest digest;
  std::vector<char> buffer(65'536);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
  std::string error;
  while (ok) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken before close(), which may overwrite errno.
      error = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    // Counting the bytes read, not asking for the file's size, ties the size to exactly what was
    // hashed even if the file grows meanwhile.
    digest.size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest.md5.data(), &length) != 1)
    return std::unexpected(error.empty() ? std::string("MD5 failed") : error);
  digest.md5_base64 = base64(digest.md5);
  return digest;
}

StorageTokenSource sign_in_storage_tokens(App& app) {
  // The returned source keeps a plain pointer, so the App must outlive it and its copies.
  App* handle = &app;
  return [handle](bool force) -> asio::awaitable<std::expected<login::AccessGrant, StorageTokenError>> {
    auto token = co_await storage_access_token(*handle, force);
    if (!token) co_return std::unexpected(storage_token_error(token.error()));
    co_return std::move(*token);
  };
}

namespace {

// The path is taken by value so that the coroutine owns it while it runs on another thread.
asio::awaitable<std::expected<FileDigest, std::string>> digest_task(std::filesystem::path path) {
  co_return file_md5_base64(path);
}

// The MD5 pass on the blocking pool; the awaiting task waits without holding a thread.
asio::awaitable<std::expected<FileDigest, std::string>> digest_on_pool(App& app, std::filesystem::path path) {
  co_return co_await asio::co_spawn(app.blocking(), digest_task(std::move(path)), asio::use_awaitable);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The error code header when every byte is visible ASCII or a tab.
std::optional<std::string> error_code_of(const http::Response& response) {
  auto code = response.header("x-ms-error-code");
  if (!code) return std::nullopt;
  // One byte outside the range discards the whole code, and the outcome then falls back to the
  // "HTTP <status>" text.
  for (unsigned char c : *code)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  return std::string(*code);
}

}  // namespace

asio::awaitable<UploadOutcome> upload_blob(App& app, std::string base, std::string folder, std::string file,
                                           std::filesystem::path path, login::AccessGrant& token,
                                           const UploadSettings& settings) {
  using K = UploadClass::Kind;
  // Built once from the account held on entry, so a renewal changes the bearer token but not the
  // address.
  const std::optional<std::string> url = blob_url(base, token.account, folder, file);
  if (!url) co_return UploadOutcome{UploadOutcome::Kind::Failed, std::string("InvalidName")};
  const std::string name = path.filename().string();
  // Counts transient results only. A renewal does not use up a retry, so 401, 503, 503, 201 still
  // ends as Uploaded after four requests.
  int attempts = 0;
  bool renewed = false;

  for (;;) {
    std::optional<std::uint16_t> status;
    std::optional<std::string> code;
    // Hashed again in each round, so a file edited between two attempts goes out with its new size
    // and MD5.
    auto digest = co_await digest_on_pool(app, path);
    if (!digest) {
      // Zero stands for a local failure. Leaving the status empty would make it Transient and
      // cause retries.
      status = 0;
      code = std::string(kFileUnreadable);
    } else {
      http::ClientOptions options = with_test_network(app, settings.client);
      options.timeout = upload_time_limit(digest->size);
      http::Client client(app.runtime(), std::move(options));
      http::Request request;
      request.method = "PUT";
      request.url = *url;
      request.headers = upload_headers(digest->md5_base64, digest->size, name, http_date(now_seconds()));
      // libcurl writes the length itself from the body's stated size.
      std::erase_if(request.headers, [](const http::Header& h) { return h.name == "Content-Length"; });
      request.headers.push_back({"Authorization", "Bearer " + token.token});
      request.body = http::FileBody{path, digest->size, digest->md5};
      http::Result answer = co_await client.send(std::move(request));
      if (answer) {
        status = answer->status;
        code = error_code_of(*answer);
      } else if (answer.error().kind == http::Failure::Kind::file_unreadable) {
        status = 0;
        code = std::string(kFileUnreadable);
      } else if (answer.error().kind == http::Failure::Kind::body_changed) {
        // Asking again would only meet a file that is still being changed; it waits for the next sync.
        status = 0;
        code = std::string(kFileChanged);
      }
    }

    UploadClass reading = classify_upload_status(status, code, renewed);
    switch (reading.kind) {
      case K::Ok: co_return UploadOutcome{UploadOutcome::Kind::Uploaded, std::nullopt};
      case K::RefreshToken: {
        auto fresh = co_await settings.token(true);
        if (!fresh) {
          // Just a refused renewal is final here. Other token errors end this upload as Transient
          // at once, without the waits below.
          if (fresh.error().kind == StorageTokenError::Kind::Refused)
            co_return UploadOutcome{UploadOutcome::Kind::Refused, fresh.error().code};
          co_return UploadOutcome{UploadOutcome::Kind::Transient, std::nullopt};
        }
        // Written through the reference, so the caller's next upload starts with the new token.
        token = std::move(*fresh);
        renewed = true;
        continue;
      }
      case K::Refused: co_return UploadOutcome{UploadOutcome::Kind::Refused, reading.code};
      case K::Failed: co_return UploadOutcome{UploadOutcome::Kind::Failed, reading.code};
      case K::Transient: {
        ++attempts;
        // The first two transient results wait first_wait and second_wait; the third ends the
        // call, so no wait follows it.
        if (attempts >= 3) {
          // Describes the last attempt alone, and stays empty when that attempt got no answer.
          std::optional<std::string> last;
          if (code && !code->empty()) {
            last = *code;
          } else if (status) {
            last = "HTTP " + std::to_string(*status);
          }
          co_return UploadOutcome{UploadOutcome::Kind::Transient, last};
        }
        asio::steady_timer timer(co_await asio::this_coro::executor,
                                 attempts == 1 ? settings.first_wait : settings.second_wait);
        co_await timer.async_wait(asio::use_awaitable);
        continue;
      }
    }
  }
}

}  // namespace zonte::meeting_storage
