// The sync of one meeting folder against a scripted HTTPS stand-in under the blob service's host
// name, with the storage token handed in by the test: which files go and in which order, the
// record after each success, a second run that sends nothing, the stops and counts of every
// failure, and the latch with its release after a new sign-in.

#include "meeting_storage/folder_sync.h"
#include "meeting_storage/testing/storage_rig.h"
#include "platform/core/testing/https_fake.h"

#include <gtest/gtest.h>

#include <deque>

namespace zonte::meeting_storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ::zonte::testing::HttpsFake;
using ::zonte::testing::TestCertificates;
using testing::StorageRig;

const std::string kHost = "acme.blob.core.windows.net";
const std::string kBase = "https://" + kHost + "/meetings/";
// The container, then a folder with the account name that the scripted grant carries. paths() cuts
// this part off.
const std::string kPrefix = "/meetings/ann@acme.test/";

// Checks the name rules one by one, then the choice of files against a record. No file is touched.
TEST(SyncableFiles, Names) {
  // All of these go without the audio flag. "zh-Hant" has the longest region allowed, four
  // letters, and "fra" the longest language, three.
  for (std::string name : {"notes.txt", "visual.txt", "meeting.json", "transcript.txt", "summary_en.txt",
                           "summary_en-US.txt", "summary_fra.txt", "summary_pt-BR.txt", "summary_zh-Hant.txt",
                           "photo_01.jpg", "photo_1234.png"})
    EXPECT_TRUE(is_syncable_file(name, false)) << name;
  // Each summary and photo name breaks one rule: capitals in the language, an empty region, digits
  // in the region, too few or too many characters. "audio_source.mp3" is well formed and is
  // refused only because the flag is off.
  for (std::string name : {"summary_EN.txt", "summary_en-.txt", "summary_es-419.txt", "summary_e.txt",
                           "summary_engl.txt", "summary_en-US-x.txt", "summary_en-Latin.txt", "summary_.txt",
                           "photo_1.jpg", "photo_12345.jpg", "photo_01.JPG", "photo_ab.png", "Notes.txt", "notes.txt ",
                           "storage-sync.json", "audio_source.mp3", "audio_.mp3", "audio_a.flac", "audio_a b.mp3"})
    EXPECT_FALSE(is_syncable_file(name, false)) << name;
  for (std::string name : {"audio_source.mp3", "audio_them-2.webm", "audio_x_y.m4a", "audio_A.wav", "audio_1.ogg"})
    EXPECT_TRUE(is_syncable_file(name, true)) << name;
  // The last dot splits off "mp3" and leaves "a.b", and a dot is not allowed in the stem.
  EXPECT_FALSE(is_syncable_file("audio_a.b.mp3", true));
  EXPECT_FALSE(is_syncable_file("audio_.mp3", true));

  // The record's MD5 decides; names come out sorted by bytes.
  Marker marker;
  // "notes.txt" has the listed MD5 and stays, while "visual.txt" has another one and goes. The
  // second field, the upload time, is not compared.
  marker.files["notes.txt"] = {"same", "t"};
  marker.files["visual.txt"] = {"old", "t"};
  // "Zeta.txt" has no entry in the record either, but files_to_send tests the names itself and
  // drops it with both flags.
  std::vector<ListedFile> listing{{"visual.txt", "new"}, {"notes.txt", "same"}, {"audio_a.mp3", "x"},
                                  {"Zeta.txt", "x"}, {"meeting.json", "m"}};
  EXPECT_EQ(files_to_send(listing, false, marker), (std::vector<std::string>{"meeting.json", "visual.txt"}));
  EXPECT_EQ(files_to_send(listing, true, marker), (std::vector<std::string>{"audio_a.mp3", "meeting.json", "visual.txt"}));
}

TEST(SyncableFiles, ListingSkipsFoldersLinksAndOtherNames) {
  auto folder = make_temp_folder("zonte-listing-");
  testing::write_file(folder / "notes.txt", "n");
  testing::write_file(folder / "audio_a.mp3", "a");
  testing::write_file(folder / "other.txt", "o");
  testing::write_file(folder / "\xFFphoto_01.jpg", "bad name");
  // The name passes the rules, so only the entry's type keeps this folder out of the listing.
  fs::create_directories(folder / "photo_02.jpg");
  // The target is a readable file that could be hashed; the entry is left out because it is a
  // link.
  fs::create_symlink(folder / "notes.txt", folder / "visual.txt");
  auto listed = list_syncable_files(folder, false);
  ASSERT_TRUE(listed);
  // The base64 text of the MD5 of the single byte "n": 16 bytes become 24 characters.
  EXPECT_EQ(*listed, (std::vector<ListedFile>{{"notes.txt", "e4uWWtS8oOQatR3nsxNjoQ=="}}));
  auto with_audio = list_syncable_files(folder, true);
  ASSERT_TRUE(with_audio);
  // Only the count is compared, because readdir promises no order.
  EXPECT_EQ(with_audio->size(), 2u);
  // A missing meeting folder is an error here, whereas list_event_folders answers a missing events
  // folder with an empty list.
  EXPECT_FALSE(list_syncable_files(folder / "missing", false));
  fs::remove_all(folder);
}

using TokenAnswer = std::expected<login::AccessGrant, StorageTokenError>;

// A token source that answers from a script (then with a good token) and counts its calls.
struct TokenScript {
  // Each call takes one answer from the front. Once the queue is empty, every call gets a good
  // token.
  std::deque<TokenAnswer> answers;
  std::vector<bool> calls;  // the force flag of each call
  // The sign-in number put into the good tokens. It matters when an upload is refused, since the
  // latch then stores it.
  std::uint64_t generation = 0;
};

class FolderSyncTest : public ::testing::Test {
 protected:
  // The stand-in with its replies, and a rig whose uploads go to it.
  void start(json replies, json fallback = json{{"status", 201}}) {
    // The replies are used in the order of the requests, and the fallback answers each request
    // after them. An empty array therefore means that every upload succeeds.
    fake.emplace(certs, std::move(replies), std::move(fallback));
    ASSERT_GT(fake->port(), 0);
    StorageOptions options;
    options.upload.client.extra_ca_pem = certs.ca_text();
    options.upload.client.connect_to = {fake->connect_to(kHost)};
    // Short waits between the tries of one upload: three tries wait about 30 ms in total.
    options.upload.first_wait = 10ms;
    options.upload.second_wait = 20ms;
    // The lambda shares the script with the fixture, so a test can still change answers or
    // generation after start() and can read the calls.
    auto script = tokens;
    options.upload.token = [script](bool force) -> boost::asio::awaitable<TokenAnswer> {
      script->calls.push_back(force);
      if (script->answers.empty()) co_return login::AccessGrant{"tok", "ann@acme.test", script->generation};
      TokenAnswer next = script->answers.front();
      script->answers.pop_front();
      co_return next;
    };
    rig.emplace(std::move(options));
    rig->configure(true);
  }

  fs::path meeting(const std::map<std::string, std::string>& files, std::string text = testing::meeting_json()) {
    return rig->meeting("2024-05-01 Team", files, std::move(text));
  }

  SyncResult sync(const std::string& name = "2024-05-01 Team", bool audio = false) {
    // The sync lock is not taken here. The runs cannot overlap, because run() hands back the
    // finished result before the next one starts.
    return rig->run(sync_meeting_folder(rig->app, kBase, name, rig->events() / name, audio));
  }
  // The run's result and what it wrote on the standard error stream.
  std::pair<SyncResult, std::string> sync_logged(const std::string& name = "2024-05-01 Team", bool audio = false) {
    ::testing::internal::CaptureStderr();
    SyncResult result = sync(name, audio);
    return {result, ::testing::internal::GetCapturedStderr()};
  }

  // The request lines come on the stand-in's own stream, maybe after the answer: wait for as
  // many as the test expects.
  std::vector<std::string> paths(std::size_t at_least = 0) {
    std::vector<std::string> out;
    // The 18 characters are the folder name as it stands in the path, "2024-05-01%20Team" (17,
    // with the space escaped), and the slash after it. What remains is the file name.
    for (const auto& r : fake->wait_for("request", at_least)) out.push_back(r["path"].get<std::string>().substr(kPrefix.size() + 18));
    return out;
  }

  TestCertificates certs = TestCertificates::make({kHost});
  std::shared_ptr<TokenScript> tokens = std::make_shared<TokenScript>();
  std::optional<HttpsFake> fake;
  std::optional<StorageRig> rig;
};

// Without a code there is no error header, and the run's result then names the HTTP status
// instead, as in "HTTP 503".
json reply(int status, std::string code = {}) {
  json r{{"status", status}};
  if (!code.empty()) r["headers"] = {{"x-ms-error-code", code}};
  return r;
}

TEST_F(FolderSyncTest, SendsNewFilesInNameOrderThenTheRecordAndLaterOnlyWhatChanged) {
  start(json::array());
  // Seven files besides meeting.json. The audio file needs the flag and "other.txt" matches no
  // rule, so six files go in all.
  auto folder = meeting({{"visual.txt", "v"}, {"transcript.txt", "t"}, {"summary_en.txt", "s"}, {"photo_01.jpg", "p"},
                         {"notes.txt", "n"}, {"audio_source.mp3", "a"}, {"other.txt", "o"}});
  auto [first, log] = sync_logged();
  EXPECT_EQ(first, (SyncResult{"synced", 6, 0, std::nullopt}));
  EXPECT_EQ(log, "storage sync: synced, 6 uploaded, 0 failed\n");
  // Seven requests for six uploads: the record goes last and is not part of the uploaded count.
  EXPECT_EQ(paths(7), (std::vector<std::string>{"meeting.json", "notes.txt", "photo_01.jpg", "summary_en.txt",
                                               "transcript.txt", "visual.txt", "storage-sync.json"}));
  // One token serves the whole run, and it is not forced.
  EXPECT_EQ(tokens->calls, std::vector<bool>{false});
  // The checksum sent with each request must match the body that arrived, for the record as well.
  for (const auto& r : fake->requests()) EXPECT_EQ(r["headers"]["content-md5"], r["bodyMd5"]) << r["path"];

  Marker record = read_marker(folder);
  ASSERT_EQ(record.files.size(), 6u);
  EXPECT_EQ(record.files.at("notes.txt").md5_b64, file_md5_base64(folder / "notes.txt")->md5_base64);
  EXPECT_TRUE(parse_rfc3339(record.files.at("notes.txt").uploaded_at));
  // The digest is the same with "sent" filled in as before, so it cannot depend on that field.
  // Otherwise a record would go out of date by being marked as sent.
  EXPECT_EQ(record.sent, marker_digest(record));
  // The container's copy is the record as it stood before "sent" was set.
  Marker uploaded_copy = record;
  uploaded_copy.sent.reset();
  EXPECT_EQ(fake->requests().back()["body"], marker_text(uploaded_copy));

  // Unchanged: nothing sent, no token asked for, no line.
  auto [second, quiet] = sync_logged();
  EXPECT_EQ(second, (SyncResult{"synced", 0, 0, std::nullopt}));
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(fake->requests().size(), 7u);
  EXPECT_EQ(tokens->calls.size(), 1u);

  // A changed file is sent again, then the record.
  testing::write_file(folder / "notes.txt", "n2");
  EXPECT_EQ(sync(), (SyncResult{"synced", 1, 0, std::nullopt}));
  auto all = paths(9);
  // The first seven requests belong to the first run. The record follows the file because the new
  // entry changed its digest.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 7, all.end()),
            (std::vector<std::string>{"notes.txt", "storage-sync.json"}));
  EXPECT_EQ(read_marker(folder).files.at("notes.txt").md5_b64, file_md5_base64(folder / "notes.txt")->md5_base64);

  // With the audio flag the recording goes too.
  EXPECT_EQ(sync("2024-05-01 Team", true), (SyncResult{"synced", 1, 0, std::nullopt}));
  // Seven requests and then two come before this run, so the audio file is at index 9 and the
  // record at 10.
  EXPECT_EQ(paths(11).at(9), "audio_source.mp3");
}

// Each folder here is turned away before the listing: no token is asked for, nothing is sent and
// no record is left behind.
TEST_F(FolderSyncTest, FoldersThatAreNotOursAreSkippedUntouched) {
  start(json::array());
  rig->meeting("other", {{"notes.txt", "n"}}, testing::meeting_json("someone-else"));
  rig->meeting("nometa", {{"notes.txt", "n"}});
  // The rig puts a meeting.json into each meeting it makes, so the file has to be removed
  // afterwards.
  fs::remove(rig->events() / "nometa" / "meeting.json");
  rig->meeting("dirmeta", {{"notes.txt", "n"}});
  fs::remove(rig->events() / "dirmeta" / "meeting.json");
  // A folder under that name counts as no meeting.json at all.
  fs::create_directories(rig->events() / "dirmeta" / "meeting.json");
  struct Case {
    std::string name, code, line;
  };
  // The first five names fail the name check, which comes before any look at the disk, so these
  // folders need not exist.
  for (const Case& c : std::vector<Case>{{"", "folder-name", "not a plain folder name"},
                                         {".hidden", "folder-name", "not a plain folder name"},
                                         {"a..b", "folder-name", "not a plain folder name"},
                                         {"x:y", "folder-name", "not a plain folder name"},
                                         {"a\\b", "folder-name", "not a plain folder name"},
                                         {"other", "not-ours", "not recorded by this build"},
                                         {"nometa", "no-meeting", "no meeting.json"},
                                         {"dirmeta", "no-meeting", "no meeting.json"}}) {
    auto [result, log] = sync_logged(c.name);
    EXPECT_EQ(result, skipped_result(c.code)) << c.name;
    EXPECT_EQ(log, "storage sync: skipped (" + c.line + ")\n") << c.name;
    EXPECT_FALSE(fs::exists(rig->events() / c.name / "storage-sync.json")) << c.name;
  }
  EXPECT_TRUE(fake->requests().empty());
  EXPECT_TRUE(tokens->calls.empty());
}

TEST_F(FolderSyncTest, AStaleRecordIsUploadedAlone) {
  start(json::array());
  auto folder = meeting({{"notes.txt", "n"}});
  Marker record;
  // The entries match the files on disk, so files_to_send finds nothing and only the stale "sent"
  // keeps the run going.
  for (std::string name : {"meeting.json", "notes.txt"})
    record.files[name] = {file_md5_base64(folder / name)->md5_base64, "2024-05-01T08:00:00Z"};
  record.sent = "stale";
  ASSERT_TRUE(write_marker(folder, record));
  auto [result, log] = sync_logged();
  // The one request is the record's own, which is not counted as an uploaded file.
  EXPECT_EQ(result, (SyncResult{"synced", 0, 0, std::nullopt}));
  EXPECT_EQ(log, "storage sync: synced, 0 uploaded, 0 failed\n");
  EXPECT_EQ(paths(1), std::vector<std::string>{"storage-sync.json"});
  // The local record still says "stale" in its "sent" field, yet gives the digest expected on
  // disk, because only the file entries are the same in both.
  EXPECT_EQ(read_marker(folder).sent, marker_digest(record));
}

TEST_F(FolderSyncTest, AFailedFileIsCountedAndTheOthersStillGo) {
  // In name order the replies go to meeting.json, notes.txt and visual.txt. The second run uses
  // the fallback.
  start(json::array({reply(201), reply(409, "BlobImmutable"), reply(201)}));
  auto folder = meeting({{"notes.txt", "n"}, {"visual.txt", "v"}});
  auto [result, log] = sync_logged();
  // A 409 concerns one file only: it is counted, its code is kept, and visual.txt still goes.
  EXPECT_EQ(result, (SyncResult{"partial", 2, 1, "BlobImmutable"}));
  EXPECT_EQ(log, "storage sync: partial, 2 uploaded, 1 failed\n");
  // The record is not uploaded in a run with a failure; the failed file has no entry.
  EXPECT_EQ(paths(3), (std::vector<std::string>{"meeting.json", "notes.txt", "visual.txt"}));
  Marker record = read_marker(folder);
  EXPECT_EQ(record.files.size(), 2u);
  EXPECT_FALSE(record.files.contains("notes.txt"));
  EXPECT_FALSE(record.sent);
  // The next run sends only the failed file, then the record.
  EXPECT_EQ(sync(), (SyncResult{"synced", 1, 0, std::nullopt}));
  auto all = paths(5);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
            (std::vector<std::string>{"notes.txt", "storage-sync.json"}));
}

TEST_F(FolderSyncTest, NoAnswerStopsTheRunAtThatFile) {
  // The first reply is for meeting.json and the other three are all for notes.txt, which is tried
  // three times.
  start(json::array({reply(201), reply(503), reply(500), reply(503)}));
  meeting({{"notes.txt", "n"}, {"visual.txt", "v"}});
  auto [result, log] = sync_logged();
  // Three tries count as one failed file. visual.txt was not reached and is not in the count.
  EXPECT_EQ(result, (SyncResult{"partial", 1, 1, "HTTP 503"}));
  EXPECT_EQ(log, "storage sync: partial (the service did not answer)\n");
  EXPECT_EQ(paths(4), (std::vector<std::string>{"meeting.json", "notes.txt", "notes.txt", "notes.txt"}));
}

TEST_F(FolderSyncTest, AFailedRecordUploadIsCounted) {
  // The only file succeeds and the second reply refuses the record, so the failed count of 1
  // stands for the record.
  start(json::array({reply(201), reply(409, "LeaseIdMissing")}));
  auto folder = meeting({});
  EXPECT_EQ(sync(), (SyncResult{"partial", 1, 1, "LeaseIdMissing"}));
  // With "sent" still empty, a next run would upload the record again although no file changed.
  EXPECT_FALSE(read_marker(folder).sent);
}

TEST_F(FolderSyncTest, ARecordThatCannotBeWrittenStopsTheRun) {
  start(json::array());
  auto folder = meeting({{"notes.txt", "n"}});
  // A folder in the place of the temporary file makes the write of the record fail while the
  // uploads still work.
  fs::create_directories(folder / "storage-sync.json.tmp");
  auto [result, log] = sync_logged();
  // meeting.json reached the container and is counted, though the record could not note it. The
  // run stops there, so notes.txt is not requested.
  EXPECT_EQ(result, (SyncResult{"partial", 1, 0, "marker"}));
  EXPECT_EQ(log, "storage sync: the marker could not be written\n");
  EXPECT_EQ(paths(1), std::vector<std::string>{"meeting.json"});
}

TEST_F(FolderSyncTest, TokenFailures) {
  using K = StorageTokenError::Kind;
  start(json::array());
  auto folder = meeting({{"notes.txt", "n"}, {"visual.txt", "v"}, {"transcript.txt", "t"}});
  // One answer for each of the next two runs.
  tokens->answers = {std::unexpected(StorageTokenError{K::Unreachable, {}}),
                     std::unexpected(StorageTokenError{K::Unavailable, {}})};
  auto [offline, log1] = sync_logged();
  // Three files and meeting.json were waiting. None was tried, but all four count as failed.
  EXPECT_EQ(offline, (SyncResult{"partial", 0, 4, std::nullopt}));
  EXPECT_EQ(log1, "storage sync: partial (offline)\n");
  auto [unavailable, log2] = sync_logged();
  EXPECT_EQ(unavailable, (SyncResult{"off", 0, 0, std::nullopt}));
  EXPECT_EQ(log2, "storage sync: off (not signed in with Microsoft)\n");
  // Neither answer is a refusal, so no latch is set and the next run asks for a token again.
  EXPECT_EQ(read_latch(rig->app), std::nullopt);

  // Only the record left to send: one waits.
  Marker record;
  // Every file is entered with its present MD5, while "sent" stays empty, so the record alone is
  // due and the count rises from 0 to the minimum of 1.
  for (const auto& f : *list_syncable_files(folder, false)) record.files[f.name] = {f.md5_b64, "t"};
  ASSERT_TRUE(write_marker(folder, record));
  tokens->answers = {std::unexpected(StorageTokenError{K::Unreachable, {}})};
  EXPECT_EQ(sync(), (SyncResult{"partial", 0, 1, std::nullopt}));
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(FolderSyncTest, RefusalLatchesUntilANewSignIn) {
  using K = StorageTokenError::Kind;
  start(json::array());
  meeting({{"notes.txt", "n"}});
  rig->new_sign_in();
  rig->new_sign_in();  // generation 2
  tokens->answers = {std::unexpected(StorageTokenError{K::Refused, "AADSTS65001"})};
  auto [refused, log] = sync_logged();
  EXPECT_EQ(refused, (SyncResult{"off", 0, 0, "AADSTS65001"}));
  EXPECT_EQ(log, "storage sync: off (AADSTS65001)\n");
  // Refused without a token, so the latch holds the app's own number after two sign-ins.
  EXPECT_EQ(read_latch(rig->app), (SyncLatch{"AADSTS65001", 2}));

  // While it is current: off at once, no token, no request, no line.
  auto [latched, quiet] = sync_logged();
  EXPECT_EQ(latched, (SyncResult{"off", 0, 0, "AADSTS65001"}));
  EXPECT_EQ(quiet, "");
  // The count still stands at the first run's one call: the latch is checked before a token is
  // asked for.
  EXPECT_EQ(tokens->calls.size(), 1u);

  // Another sign-in: the latch is cleared and the run goes on.
  rig->new_sign_in();
  // Keeps the scripted token in step with the rig, which has now seen three sign-ins.
  tokens->generation = 3;
  EXPECT_EQ(sync(), (SyncResult{"synced", 2, 0, std::nullopt}));
  EXPECT_EQ(read_latch(rig->app), std::nullopt);
}

TEST_F(FolderSyncTest, TheStoreRefusingAnUploadLatchesWithTheTokensGeneration) {
  start(json::array({reply(201), reply(403, "AuthorizationPermissionMismatch")}));
  meeting({{"notes.txt", "n"}, {"visual.txt", "v"}});
  // The rig has had no sign-in in this test, so the 5 expected in the latch can only come from the
  // token.
  tokens->generation = 5;
  auto [result, log] = sync_logged();
  // The refused file counts neither as uploaded nor as failed; only meeting.json, sent before it,
  // is in the result.
  EXPECT_EQ(result, (SyncResult{"off", 1, 0, "AuthorizationPermissionMismatch"}));
  EXPECT_EQ(log, "storage sync: off (AuthorizationPermissionMismatch)\n");
  EXPECT_EQ(read_latch(rig->app), (SyncLatch{"AuthorizationPermissionMismatch", 5}));
  // visual.txt is missing: a refusal ends the run, unlike the 409 above, which goes on to the next
  // file.
  EXPECT_EQ(paths(2), (std::vector<std::string>{"meeting.json", "notes.txt"}));
}

TEST_F(FolderSyncTest, A401IsRenewedOnceWithAForcedToken) {
  // The 401 and the first 201 both answer meeting.json, and the last reply is for the record.
  start(json::array({reply(401, "InvalidAuthenticationInfo"), reply(201), reply(201)}));
  meeting({});
  EXPECT_EQ(sync(), (SyncResult{"synced", 1, 0, std::nullopt}));
  // The run starts with a plain token, and the 401 leads to one forced call. The file sent twice
  // still counts as one upload.
  EXPECT_EQ(tokens->calls, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace zonte::meeting_storage
