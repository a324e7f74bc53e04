// Put Blob of one file: the pure parts as tables (content types, the date, the address, headers,
// time limits, the sorting of answers), and uploads against a scripted HTTPS stand-in under the
// blob service's host name: what is sent, the renewal after a 401, retries, refusals and a file
// that is gone.

#include "meeting_storage/blob_upload.h"
#include "platform/core/fake_app.h"
#include "platform/core/testing/https_fake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace zonte::meeting_storage {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using testing::HttpsFake;
using testing::TestCertificates;
using namespace std::chrono_literals;

// Serves as the certificate's name, the host in the address and the key of the route to the fake,
// so the three must agree.
const std::string kHost = "acme.blob.core.windows.net";
const std::string kBase = "https://" + kHost + "/meetings/";

TEST(BlobUpload, PureParts) {
  // The last four rows reach the fallback in different ways: wrong case, no dot, an unknown last
  // extension and an empty one.
  for (auto [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"photo_01.jpg", "image/jpeg"}, {"summary_en.txt", "text/plain; charset=utf-8"},
           {"storage-sync.json", "application/json"}, {"a.png", "image/png"}, {"r.webm", "audio/webm"},
           {"r.mp3", "audio/mpeg"}, {"r.m4a", "audio/mp4"}, {"r.wav", "audio/wav"}, {"r.ogg", "audio/ogg"},
           {"P.JPG", "application/octet-stream"}, {"notes", "application/octet-stream"},
           {"a.tar.gz", "application/octet-stream"}, {"x.", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(name), type) << name;
  }
  // 1714550400 is 19,844 days and 28,800 seconds after the epoch, hence 08:00:00. Day 0 was a
  // Thursday and 19,844 leaves 6 when divided by 7, hence Wednesday.
  EXPECT_EQ(http_date(1714550400), "Wed, 01 May 2024 08:00:00 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");

  // The "@" stays as it is, while the space becomes %20 and the literal percent sign %25.
  EXPECT_EQ(blob_url(kBase, "ann@acme.test", "2024-05-01 10%", "a b.txt"),
            "https://acme.blob.core.windows.net/meetings/ann@acme.test/2024-05-01%2010%25/a%20b.txt");
  // Encoding works on bytes, not characters: the two UTF-8 bytes C3 A9 become two escapes. Plus,
  // colon and equals sign pass unchanged.
  EXPECT_EQ(blob_url(kBase, "a+b:c=d", "x\"#<>?`{}\\", "\xC3\xA9\t\n.json"),
            "https://acme.blob.core.windows.net/meetings/a+b:c=d/x%22%23%3C%3E%3F%60%7B%7D%5C/%C3%A9%09%0A.json");
  // A segment that a server would fold into another path is refused, never left out.
  for (auto [folder, file] : {std::pair{".", "a.txt"}, std::pair{"m", ".."}, std::pair{"..", "x"}})
    EXPECT_EQ(blob_url(kBase, "ann", folder, file), std::nullopt);
  // Names that merely begin with dots are allowed; just the exact segments "." and ".." are
  // refused.
  EXPECT_TRUE(blob_url(kBase, "ann", "...", ".a"));

  auto headers = upload_headers("1B2M2Y8AsgTpgAmY7PhCfg==", 0, "n.json", "Wed, 01 May 2024 08:00:00 GMT");
  std::vector<std::string> lines;
  for (const auto& h : headers) lines.push_back(h.name + ": " + h.value);
  // Comparing a vector pins the order as well as the values. Content-Length is still present at
  // this level, as upload_blob removes it later.
  EXPECT_EQ(lines, (std::vector<std::string>{"x-ms-blob-type: BlockBlob", "Content-MD5: 1B2M2Y8AsgTpgAmY7PhCfg==",
                                             "Content-Type: application/json", "Content-Length: 0",
                                             "x-ms-version: 2021-12-02", "x-ms-date: Wed, 01 May 2024 08:00:00 GMT"}));
  EXPECT_EQ(upload_time_limit(0), 30s);
  // These two sizes sit on either side of a step: one more byte starts a second block and adds a
  // second.
  EXPECT_EQ(upload_time_limit(50'000), 31s);
  EXPECT_EQ(upload_time_limit(50'001), 32s);

  using K = UploadClass::Kind;
  struct Case {
    std::optional<std::uint16_t> status;
    std::optional<std::string> code;
    bool renewed;
    UploadClass reading;
  };
  // The rows probe the edges of the ranges (299, 599, 600) and give the same 401 with and without
  // an earlier renewal. The first row shows that a code without a status is ignored.
  for (const Case& c : {Case{std::nullopt, "X", false, {K::Transient, ""}}, Case{200, std::nullopt, false, {K::Ok, ""}},
                        Case{201, std::nullopt, true, {K::Ok, ""}}, Case{299, std::nullopt, false, {K::Ok, ""}},
                        Case{401, "InvalidAuthenticationInfo", false, {K::RefreshToken, ""}},
                        Case{401, "InvalidAuthenticationInfo", true, {K::Refused, "InvalidAuthenticationInfo"}},
                        Case{401, "", true, {K::Refused, "HTTP 401"}},
                        Case{403, "AuthorizationPermissionMismatch", false, {K::Refused, "AuthorizationPermissionMismatch"}},
                        Case{404, std::nullopt, false, {K::Refused, "HTTP 404"}},
                        Case{408, std::nullopt, false, {K::Transient, ""}}, Case{429, "x", false, {K::Transient, ""}},
                        Case{500, std::nullopt, false, {K::Transient, ""}}, Case{599, std::nullopt, false, {K::Transient, ""}},
                        Case{409, "BlobImmutable", false, {K::Failed, "BlobImmutable"}},
                        Case{304, std::nullopt, false, {K::Failed, "HTTP 304"}},
                        Case{600, std::nullopt, false, {K::Failed, "HTTP 600"}},
                        Case{0, "FileUnreadable", false, {K::Failed, "FileUnreadable"}}}) {
    EXPECT_EQ(classify_upload_status(c.status, c.code, c.renewed), c.reading) << c.status.value_or(0);
  }
}

// Gives each test its own app, certificates, source file and token. Within one test the token and
// the renewal counter carry over from one upload to the next, which the renewal test relies on.
class BlobUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certs.ok());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test reads it.
    std::ofstream(app.root() / "notes.txt", std::ios::binary) << content;
  }

  // A token source that counts renewals and answers them from `renewals` in turn.
  UploadSettings settings(HttpsFake& fake, std::vector<std::expected<login::AccessGrant, StorageTokenError>> renewals = {}) {
    UploadSettings s;
    s.client.extra_ca_pem = certs.ca_text();
    // Sends connections for the blob host to the local fake while the address and the certificate
    // check keep the real name.
    s.client.connect_to = {fake.connect_to(kHost)};
    // Short waits let the retry paths run in milliseconds instead of the default 1 s and 5 s.
    s.first_wait = 10ms;
    s.second_wait = 20ms;
    // Held by shared pointer because std::function copies its target: copies of the settings then
    // draw on the same queue.
    auto queue = std::make_shared<std::vector<std::expected<login::AccessGrant, StorageTokenError>>>(std::move(renewals));
    auto count = renewal_count;
    s.token = [queue, count](bool force) -> asio::awaitable<std::expected<login::AccessGrant, StorageTokenError>> {
      // upload_blob asks for a token only after a 401, when the cached one is no use, so it must
      // force a new one.
      EXPECT_TRUE(force);
      ++*count;
      // Needs a non-empty queue, so a test must supply one entry for each renewal it provokes.
      auto next = queue->front();
      queue->erase(queue->begin());
      co_return next;
    };
    return s;
  }

  // `file` chooses the local source only; the blob name stays "notes.txt". This lets a test point
  // at a missing file without changing the address.
  UploadOutcome upload(HttpsFake&, const UploadSettings& s, std::string file = "notes.txt") {
    // get() blocks until the coroutine ends, which keeps the token and settings it holds by
    // reference alive throughout.
    return asio::co_spawn(app.runtime(), upload_blob(app, kBase, "2024-05-01 Team", "notes.txt", app.root() / file, token, s),
                          asio::use_future)
        .get();
  }

  TestCertificates certs = TestCertificates::make({kHost});
  FakeApp app;
  std::string content = "what was said\n";
  login::AccessGrant token{"tok-1", "ann@acme.test", 3};
  std::shared_ptr<int> renewal_count = std::make_shared<int>(0);
};

// Builds one scripted reply; the replies in an array answer successive requests in turn.
json status(int s, json headers = json::object()) { return json{{"status", s}, {"headers", std::move(headers)}}; }

TEST_F(BlobUploadTest, PutsTheFileWithItsHeadersAndMd5) {
  HttpsFake fake(certs, json::array({status(201)}));
  // Stops the test here if the fake has no port, before an upload could fail for an unrelated
  // reason.
  ASSERT_GT(fake.port(), 0);
  EXPECT_EQ(upload(fake, settings(fake)), (UploadOutcome{UploadOutcome::Kind::Uploaded, std::nullopt}));
  auto seen = fake.wait_for("request", 1).at(0);
  EXPECT_EQ(seen["method"], "PUT");
  EXPECT_EQ(seen["path"], "/meetings/ann@acme.test/2024-05-01%20Team/notes.txt");
  const json& h = seen["headers"];
  EXPECT_EQ(h["authorization"], "Bearer tok-1");
  EXPECT_EQ(h["x-ms-blob-type"], "BlockBlob");
  // The announced MD5 is checked twice: against the body as the fake received it, and against a
  // fresh digest of the file.
  EXPECT_EQ(h["content-md5"], seen["bodyMd5"]);
  EXPECT_EQ(h["content-md5"], file_md5_base64(app.root() / "notes.txt")->md5_base64);
  EXPECT_EQ(h["content-type"], "text/plain; charset=utf-8");
  // upload_blob drops its own Content-Length, so this value shows that the client derived it from
  // the body's size.
  EXPECT_EQ(h["content-length"], std::to_string(content.size()));
  EXPECT_EQ(h["x-ms-version"], "2021-12-02");
  EXPECT_TRUE(h["x-ms-date"].get<std::string>().ends_with(" GMT"));
  EXPECT_EQ(seen["body"], content);
  EXPECT_EQ(*renewal_count, 0);
}

TEST_F(BlobUploadTest, OneRenewalAfterA401) {
  using K = UploadOutcome::Kind;
  {
    // The 401 costs one request and the renewed token goes out with the second, so two replies are
    // enough.
    HttpsFake fake(certs, json::array({status(401), status(201)}));
    ASSERT_GT(fake.port(), 0);
    EXPECT_EQ(upload(fake, settings(fake, {login::AccessGrant{"tok-2", "ann@acme.test", 4}})).kind, K::Uploaded);
    auto seen = fake.wait_for("request", 2);
    EXPECT_EQ(seen.at(1)["headers"]["authorization"], "Bearer tok-2");
    // The fixture's own token was replaced through the reference, so the next block starts with
    // "tok-2".
    EXPECT_EQ(token.token, "tok-2");
    EXPECT_EQ(token.generation, 4u);
  }
  {
    // A second 401 after the renewal is final, and its code is the one reported.
    HttpsFake fake(certs, json::array({status(401), status(401, {{"x-ms-error-code", "InvalidAuthenticationInfo"}})}));
    ASSERT_GT(fake.port(), 0);
    EXPECT_EQ(upload(fake, settings(fake, {login::AccessGrant{"tok-3", "ann@acme.test", 5}})),
              (UploadOutcome{K::Refused, "InvalidAuthenticationInfo"}));
  }
  {
    // Two separate uploads share these replies: each meets one 401, fails to renew and ends
    // without a second request.
    HttpsFake fake(certs, json::array({status(401), status(401)}));
    ASSERT_GT(fake.port(), 0);
    EXPECT_EQ(upload(fake, settings(fake, {std::unexpected(StorageTokenError{StorageTokenError::Kind::Refused, "invalid_grant"})})),
              (UploadOutcome{K::Refused, "invalid_grant"}));
    EXPECT_EQ(upload(fake, settings(fake, {std::unexpected(StorageTokenError{StorageTokenError::Kind::Unreachable, ""})})),
              (UploadOutcome{K::Transient, std::nullopt}));
  }
  // One renewal in each of the first two blocks and two in the last. Failed renewals count too.
  EXPECT_EQ(*renewal_count, 4);
}

TEST_F(BlobUploadTest, RetriesTemporaryAnswersTwiceAndSortsTheRest) {
  using K = UploadOutcome::Kind;
  // `requests` tells a result that was retried from one that was final at once, which the outcome
  // alone would not show.
  struct Case {
    std::string what;
    json replies;
    UploadOutcome outcome;
    size_t requests;
  };
  // In the mixed rows the last answer decides the reported text: 503, 500, 503 gives "HTTP 503".
  // The non-ASCII code is dropped, so that row falls back to "HTTP 409".
  const std::vector<Case> cases = {
      {"503 then 201", json::array({status(503), status(201)}), {K::Uploaded, std::nullopt}, 2},
      {"three 503s", json::array({status(503), status(500), status(503)}), {K::Transient, "HTTP 503"}, 3},
      {"three busy with a code", json::array({status(503), status(429), status(503, {{"x-ms-error-code", "ServerBusy"}})}),
       {K::Transient, "ServerBusy"}, 3},
      {"403", json::array({status(403, {{"x-ms-error-code", "AuthorizationFailure"}})}), {K::Refused, "AuthorizationFailure"}, 1},
      {"404", json::array({status(404)}), {K::Refused, "HTTP 404"}, 1},
      {"409 with a code", json::array({status(409, {{"x-ms-error-code", "LeaseIdMissing"}})}), {K::Failed, "LeaseIdMissing"}, 1},
      {"409 with a code that is not ASCII", json::array({status(409, {{"x-ms-error-code", "Conflit\u00e9"}})}),
       {K::Failed, "HTTP 409"}, 1},
  };
  for (const Case& c : cases) {
    HttpsFake fake(certs, c.replies);
    ASSERT_GT(fake.port(), 0);
    EXPECT_EQ(upload(fake, settings(fake)), c.outcome) << c.what;
    // Checked after the upload has returned, so a surplus or missing attempt shows up as a
    // different count.
    EXPECT_EQ(fake.wait_for("request", c.requests, 2s).size(), c.requests) << c.what;
  }
}

// The file is rewritten to the same size while its bytes are on the way: the announced MD5 is
// that of the bytes hashed before sending, so the changed attempt never completes; the file fails
// on its own (the run goes on with the next) and no request ever arrives whole under a stale MD5.
TEST_F(BlobUploadTest, AFileRewrittenWhileSentNeverGoesOutWithAStaleMd5) {
  const std::uint64_t size = 32u << 20;  // far more than the sockets between us hold
  // Growing the file this way fills it with zero bytes, so the 33,554,432 bytes need no buffer in
  // the test.
  std::filesystem::resize_file(app.root() / "notes.txt", size);
  // "changed!" is 8 bytes written at size - 8, so it replaces the tail without altering the
  // length. The size cap cannot notice this; the MD5 comparison has to.
  const json change = {{"path", (app.root() / "notes.txt").string()}, {"at", size - 8}, {"text", "changed!"}};
  HttpsFake fake(certs, json::array({status(201)}), nullptr, {{"changeFile", change}});
  ASSERT_GT(fake.port(), 0);
  EXPECT_EQ(upload(fake, settings(fake)), (UploadOutcome{UploadOutcome::Kind::Failed, "Md5Mismatch"}));
  // The loop may run zero times. It demands that any request that did arrive whole has the full
  // length and an MD5 matching its body.
  for (const json& seen : fake.requests()) {
    EXPECT_EQ(seen["bodyLength"], size);
    EXPECT_EQ(seen["headers"]["content-md5"], seen["bodyMd5"]) << seen["n"];
  }
  EXPECT_EQ(fake.wait_for("aborted", 1).size(), 1u);  // the first attempt did meet the change
}

TEST_F(BlobUploadTest, AFileThatIsGoneFailsWithoutAnyRequestAndNoServerIsTransient) {
  HttpsFake fake(certs, json::array({status(201)}));
  ASSERT_GT(fake.port(), 0);
  // The open fails during hashing, before a client exists, so the scripted 201 is never used.
  EXPECT_EQ(upload(fake, settings(fake), "gone.txt"), (UploadOutcome{UploadOutcome::Kind::Failed, "FileUnreadable"}));
  EXPECT_TRUE(fake.requests().empty());

  UploadSettings nowhere = settings(fake);
  // Routes the host to a loopback port where normally nothing listens. With no answer there is no
  // status, so the upload retries twice and then reports Transient without a code.
  nowhere.client.connect_to = {kHost + ":443:127.0.0.1:1"};
  EXPECT_EQ(upload(fake, nowhere), (UploadOutcome{UploadOutcome::Kind::Transient, std::nullopt}));
}

}  // namespace
}  // namespace zonte::meeting_storage
