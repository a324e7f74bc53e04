// End to end against the pinned Azurite blob service over HTTPS with its OAuth check on: a
// finished meeting folder goes up through the folder command, and the container's own listing
// shows every blob with the Content-MD5 and Content-Type it verified and kept; a second sync
// sends nothing, a changed file is sent again. The store refuses a body whose MD5 is wrong, a
// missing container and a token it does not accept, and the last two latch sync off.

#include "meeting_storage/commands.h"
#include "meeting_storage/sync_record.h"
#include "meeting_storage/testing/azurite.h"
#include "meeting_storage/testing/midway_relay.h"
#include "meeting_storage/testing/storage_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>

namespace zonte::meeting_storage {
namespace {

namespace fs = std::filesystem;
using testing::Azurite;
using testing::StorageRig;

struct StoredBlob {
  std::string content_type, md5;
  std::uint64_t length = 0;
  bool operator==(const StoredBlob&) const = default;
};

class AzuriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(azurite.port(), 0) << azurite.output();
    rig.configure(true);
    ASSERT_EQ(send("PUT", "meetings?restype=container").status, 201u);
  }

  static StorageOptions options(const Azurite& a, std::shared_ptr<std::string> token) {
    StorageOptions o;
    o.upload.client = a.client_options();
    o.upload.first_wait = std::chrono::milliseconds(10);
    o.upload.second_wait = std::chrono::milliseconds(10);
    o.upload.token = [token](bool) -> boost::asio::awaitable<std::expected<login::AccessGrant, StorageTokenError>> {
      co_return login::AccessGrant{*token, "ann@acme.test", 0};
    };
    return o;
  }

  http::Response send(std::string method, std::string path, http::Body body = {},
                      std::vector<http::Header> extra = {}) {
    http::Client client(rig.app.runtime(), azurite.client_options());
    http::Request request;
    request.method = std::move(method);
    request.url = "https://" + azurite.host() + "/" + path;
    request.headers = {{"Authorization", "Bearer " + *token}, {"x-ms-version", "2021-12-02"}};
    for (auto& h : extra) request.headers.push_back(std::move(h));
    request.body = std::move(body);
    auto answer = rig.run(client.send(std::move(request)));
    EXPECT_TRUE(answer.has_value());
    return answer ? *answer : http::Response{};
  }

  // The container's listing: blob name to its stored properties.
  std::map<std::string, StoredBlob> listing(const std::string& container = "meetings") {
    auto answer = send("GET", container + "?restype=container&comp=list");
    EXPECT_EQ(answer.status, 200u) << answer.body;
    std::map<std::string, StoredBlob> blobs;
    static const std::regex blob(
        "<Blob><Name>([^<]*)</Name>.*?<Content-Length>([0-9]+)</Content-Length><Content-Type>([^<]*)</Content-Type>"
        "<Content-MD5>([^<]*)</Content-MD5>");
    for (std::sregex_iterator it(answer.body.begin(), answer.body.end(), blob), end; it != end; ++it)
      blobs[(*it)[1]] = StoredBlob{(*it)[3], (*it)[4], std::stoull((*it)[2])};
    return blobs;
  }

  std::shared_ptr<std::string> token = std::make_shared<std::string>(testing::storage_jwt());
  Azurite azurite{"acme"};
  StorageRig rig{options(azurite, token)};
};

std::string md5_of(const fs::path& file) { return file_md5_base64(file)->md5_base64; }

TEST_F(AzuriteTest, AMeetingFolderGoesUpWithVerifiedMd5sAndOnlyChangesFollow) {
  std::string photo(300'000, '\0');
  for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>((i * 7919) % 251);
  auto folder = rig.meeting("2024-05-01 Team", {{"notes.txt", "what was said\n"},
                                                {"summary_en.txt", "short"},
                                                {"photo_01.jpg", photo},
                                                {"audio_source.mp3", "not sent without the audio flag"}});
  EXPECT_EQ(rig.run(storage_sync_folder(rig.app, "2024-05-01 Team")),
            nlohmann::json::parse(R"({"status":"synced","uploaded":4,"failed":0,"code":null})"));

  const std::string prefix = "ann@acme.test/2024-05-01 Team/";
  Marker record = read_marker(folder);
  Marker sent_copy = record;
  sent_copy.sent.reset();
  testing::write_file(rig.app.root() / "sent-record.json", marker_text(sent_copy));
  const std::map<std::string, StoredBlob> expected{
      {prefix + "meeting.json", {"application/json", md5_of(folder / "meeting.json"), fs::file_size(folder / "meeting.json")}},
      {prefix + "notes.txt", {"text/plain; charset=utf-8", md5_of(folder / "notes.txt"), 14}},
      {prefix + "photo_01.jpg", {"image/jpeg", md5_of(folder / "photo_01.jpg"), photo.size()}},
      {prefix + "summary_en.txt", {"text/plain; charset=utf-8", md5_of(folder / "summary_en.txt"), 5}},
      // The record as it stood before its own upload was noted in it.
      {prefix + "storage-sync.json",
       {"application/json", md5_of(rig.app.root() / "sent-record.json"), marker_text(sent_copy).size()}}};
  EXPECT_EQ(listing(), expected);
  EXPECT_EQ(send("GET", "meetings/ann@acme.test/2024-05-01%20Team/photo_01.jpg").body, photo);

  // Nothing changed: nothing sent.
  EXPECT_EQ(rig.run(sync_named_folder(rig.app, "2024-05-01 Team")), (SyncResult{"synced", 0, 0, std::nullopt}));
  // A changed file goes again, with its new MD5.
  testing::write_file(folder / "notes.txt", "what was said, corrected\n");
  EXPECT_EQ(rig.run(sync_named_folder(rig.app, "2024-05-01 Team")), (SyncResult{"synced", 1, 0, std::nullopt}));
  EXPECT_EQ(listing()[prefix + "notes.txt"].md5, md5_of(folder / "notes.txt"));
  EXPECT_EQ(send("GET", "meetings/ann@acme.test/2024-05-01%20Team/notes.txt").body, "what was said, corrected\n");
}

// A file that is written to while it goes up: one rewritten fails on its own and the folder's
// other files still go; one that only grew goes as the bytes that were hashed.
TEST_F(AzuriteTest, AFileThatChangesDuringItsUploadFailsAloneAndOneThatGrewGoesAsHashed) {
  // The notes sort before the photo, so the photo shows whether the run goes on after them.
  std::string notes(32 << 20, '\0');
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i] = static_cast<char>('a' + (i * 7919) % 26);
  std::atomic<bool> rewrite{true};
  int changes = 0;
  fs::path changing;
  // Every attempt at the notes meets them changed again, as a file still being written would be.
  testing::MidwayRelay relay(static_cast<std::uint16_t>(azurite.port()), 1 << 20, [&] {
    std::fstream file(changing, std::ios::binary | std::ios::in | std::ios::out);
    if (rewrite) {
      file.seekp(-4096, std::ios::end);
      file << std::string(4096, static_cast<char>('a' + changes++ % 26));
    } else {
      file.seekp(0, std::ios::end);
      file << std::string(4096, 'y');
    }
  });
  ASSERT_GT(relay.port(), 0);
  StorageOptions relayed_options = options(azurite, token);
  relayed_options.upload.client.connect_to = {azurite.host() + ":443:127.0.0.1:" + std::to_string(relay.port())};
  StorageRig relayed{relayed_options};
  relayed.configure(true);

  changing = relayed.meeting("rewritten", {{"notes.txt", notes}, {"photo_01.jpg", "p"}}) / "notes.txt";
  EXPECT_EQ(relayed.run(sync_named_folder(relayed.app, "rewritten")), (SyncResult{"partial", 2, 1, "Md5Mismatch"}));
  auto blobs = listing();
  EXPECT_FALSE(blobs.contains("ann@acme.test/rewritten/notes.txt"));
  EXPECT_TRUE(blobs.contains("ann@acme.test/rewritten/photo_01.jpg"));
  EXPECT_TRUE(blobs.contains("ann@acme.test/rewritten/meeting.json"));

  rewrite = false;
  auto grown = relayed.meeting("grown", {{"notes.txt", notes}});
  changing = grown / "notes.txt";
  const std::string hashed = md5_of(changing);
  EXPECT_EQ(relayed.run(sync_named_folder(relayed.app, "grown")), (SyncResult{"synced", 2, 0, std::nullopt}));
  EXPECT_GT(fs::file_size(changing), notes.size());
  EXPECT_EQ(listing()["ann@acme.test/grown/notes.txt"], (StoredBlob{"text/plain; charset=utf-8", hashed, notes.size()}));
}

TEST_F(AzuriteTest, TheStoreRefusesABodyWhoseMd5IsWrong) {
  auto answer = send("PUT", "meetings/ann@acme.test/m/notes.txt", std::string("hello"),
                     {{"x-ms-blob-type", "BlockBlob"}, {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="}});
  EXPECT_EQ(answer.status, 400u) << answer.body;
  auto code = answer.header("x-ms-error-code");
  ASSERT_TRUE(code);
  // The upload counts it as a failed file with the store's code, not as a refusal of the account.
  EXPECT_EQ(classify_upload_status(answer.status, std::string(*code), false).kind, UploadClass::Kind::Failed);
  EXPECT_TRUE(listing().empty());
}

TEST_F(AzuriteTest, AMissingContainerOrARefusedTokenLatchesSyncOff) {
  rig.meeting("m", {{"notes.txt", "n"}});
  testing::write_file(rig.app.folders().app_config / "ai.json", testing::ai_json(true, false, "acme", "absent"));
  setup::forget_ai_setup(rig.app);
  EXPECT_EQ(rig.run(sync_named_folder(rig.app, "m")), (SyncResult{"off", 0, 0, "ContainerNotFound"}));
  EXPECT_EQ(storage_sync_status(rig.app)["latched"], "ContainerNotFound");

  // A new sign-in releases the latch; a token the store's OAuth check does not accept latches again.
  rig.configure(true);
  rig.new_sign_in();
  *token = testing::storage_jwt(-600);  // expired
  auto result = rig.run(sync_named_folder(rig.app, "m"));
  EXPECT_EQ(result.status, "off");
  EXPECT_TRUE(result.code == "AuthenticationFailed" || result.code == "InvalidAuthenticationInfo")
      << result.code.value_or("none");
  *token = testing::storage_jwt();
  EXPECT_TRUE(listing().empty());
}

}  // namespace
}  // namespace zonte::meeting_storage
