#pragma once
// One file of a meeting folder put into the company's blob container with one Put Blob: Bearer
// token, Content-MD5 of the bytes as they are now, a time limit that grows with the size, one
// token renewal after a 401, and two retries (after 1 s and 5 s) of answers that look temporary.
// The body streams from the file; it is capped at the size that was hashed and must have the MD5
// that was announced, so a file that changes meanwhile never arrives as good: it fails on its own
// (the folder's other files still go), and one that only grew goes as the part that was hashed.

#include "login/access_types.h"
#include "meeting_storage/storage_token.h"
#include "platform/core/https_client.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::meeting_storage {

inline constexpr std::string_view kBlobServiceVersion = "2021-12-02";
inline constexpr std::string_view kFileUnreadable = "FileUnreadable";
// A file rewritten or cut short between its MD5 pass and its upload: the store's own code for a
// body that does not match its Content-MD5, which is what it would answer had the body gone out.
inline constexpr std::string_view kFileChanged = "Md5Mismatch";

// "image/jpeg" for "x.jpg" and so on; "application/octet-stream" for the rest.
std::string content_type_for(std::string_view file_name);
// "Wed, 01 May 2024 08:00:00 GMT".
std::string http_date(std::int64_t seconds);
// The URL path-segment encoding of one name. Nothing for "." and "..", which a server would fold
// into another path.
std::optional<std::string> encode_blob_segment(std::string_view segment);
// base (ending in "/") + identity / folder / file, each segment encoded; nothing when a segment
// is "." or "..".
std::optional<std::string> blob_url(std::string_view base, std::string_view identity, std::string_view folder,
                                    std::string_view file);
std::vector<http::Header> upload_headers(std::string_view md5_base64, std::uint64_t size, std::string_view file_name,
                                         std::string_view date);
// 30 s and one second per started 50,000 bytes.
std::chrono::seconds upload_time_limit(std::uint64_t size);

struct UploadClass {
  enum class Kind { Ok, RefreshToken, Refused, Failed, Transient };
  Kind kind = Kind::Transient;
  std::string code;  // Refused, Failed
  bool operator==(const UploadClass&) const = default;
};
UploadClass classify_upload_status(std::optional<std::uint16_t> status, std::optional<std::string> code, bool renewed);

struct FileDigest {
  std::array<unsigned char, 16> md5{};
  std::string md5_base64;
  std::uint64_t size = 0;
};
// Blocking: reads the file 64 KiB at a time. The failure is the system's text.
std::expected<FileDigest, std::string> file_md5_base64(const std::filesystem::path& path);

std::string base64(std::span<const unsigned char> bytes);

struct UploadOutcome {
  enum class Kind { Uploaded, Refused, Failed, Transient };
  Kind kind = Kind::Transient;
  std::optional<std::string> code;
  bool operator==(const UploadOutcome&) const = default;
};

using StorageTokenSource =
    std::function<boost::asio::awaitable<std::expected<login::AccessGrant, StorageTokenError>>(bool force)>;

// What the sync passes down: the client options (tests: extra CA, routes), the token source and
// the waits between transient attempts.
struct UploadSettings {
  http::ClientOptions client;
  StorageTokenSource token;
  std::chrono::milliseconds first_wait{1000};
  std::chrono::milliseconds second_wait{5000};
};

// The sign-in's storage token as the upload uses it.
StorageTokenSource sign_in_storage_tokens(App& app);

// `token` is the run's token; a renewal replaces it for the rest of the run.
boost::asio::awaitable<UploadOutcome> upload_blob(App& app, std::string base, std::string folder, std::string file,
                                                  std::filesystem::path path, login::AccessGrant& token,
                                                  const UploadSettings& settings);

}  // namespace zonte::meeting_storage
