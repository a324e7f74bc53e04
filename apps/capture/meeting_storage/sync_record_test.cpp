// The sync record on real files: its exact written form, strict reading (every damaged form reads
// as the empty record), the digest that decides whether the record itself must be sent, the
// atomic rewrite, and the two fields read from "meeting.json".

#include "meeting_storage/atomic_write.h"
#include "meeting_storage/sync_record.h"
#include "meeting_storage/testing/storage_rig.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zonte::meeting_storage {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so a record left by one test is not seen by the
// next. SetUp accepts a folder that already exists, and TearDown removes it with its contents.
class SyncRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  fs::path folder = make_temp_folder("zonte-record-");
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(SyncRecordTest, WrittenFormIsExact) {
  Marker marker;
  ASSERT_TRUE(write_marker(folder, marker));
  // Without a digest the name "sent" is left out, not written as null.
  EXPECT_EQ(read_text(folder / "storage-sync.json"), "{\n  \"files\": {}\n}\n");

  // Added in reverse order; the text below has meeting.json first, because the map sorts by bytes.
  marker.files["transcript.txt"] = {"1B2M2Y8AsgTpgAmY7PhCfg==", "2024-05-01T08:00:05Z"};
  marker.files["meeting.json"] = {"mZFLkyvTelC5g8XnyQrpOw==", "2024-05-01T08:00:00Z"};
  marker.sent = "abc";
  ASSERT_TRUE(write_marker(folder, marker));
  EXPECT_EQ(read_text(folder / "storage-sync.json"),
            "{\n"
            "  \"files\": {\n"
            "    \"meeting.json\": {\n"
            "      \"md5B64\": \"mZFLkyvTelC5g8XnyQrpOw==\",\n"
            "      \"uploadedAt\": \"2024-05-01T08:00:00Z\"\n"
            "    },\n"
            "    \"transcript.txt\": {\n"
            "      \"md5B64\": \"1B2M2Y8AsgTpgAmY7PhCfg==\",\n"
            "      \"uploadedAt\": \"2024-05-01T08:00:05Z\"\n"
            "    }\n"
            "  },\n"
            "  \"sent\": \"abc\"\n"
            "}\n");
  EXPECT_EQ(read_marker(folder), marker);
  EXPECT_FALSE(fs::exists(folder / "storage-sync.json.tmp"));
}

TEST_F(SyncRecordTest, DamagedRecordsReadEmpty) {
  // No file has been written yet: a missing record is the empty one.
  EXPECT_EQ(read_marker(folder), Marker{});
  const std::string entry = R"({"md5B64":"m","uploadedAt":"t"})";
  struct Case {
    std::string text;
    // These two are what the reader must report; an accepted record without entries or digest
    // looks the same as a refused one.
    std::size_t entries;
    bool sent;
  };
  // The first six rows are valid records, the others must be refused. In the third, "sent" occurs
  // twice inside "x", where names are not watched; in the fourth, the "md5B64" inside the array
  // belongs to no entry. Several refused rows carry a good entry "a", so a reader that kept the
  // good part would report 1 instead of 0.
  for (const Case& c : std::vector<Case>{
           {R"({"sent": null})", 0, false},
           {R"({"files": {}, "note": 1})", 0, false},
           {R"({"files": {"a": )" + entry + R"(}, "sent": "d", "x": {"sent": 1, "sent": 2}})", 1, true},
           {R"({"files": {"a": {"md5B64":"m","uploadedAt":"t","extra":[{"md5B64":1}]}}})", 1, false},
           // A name twice inside "files" is no error: the later entry wins.
           {R"({"files": {"a": {"md5B64":"old","uploadedAt":"t"}, "a": )" + entry + "}}", 1, false},
           {"{\"files\": {}}\n \t\r\n", 0, false},
           {R"({"files": {"notes.txt": {"md5B64": "x"}}})", 0, false},
           {R"({"files": {"a": )" + entry + R"(}, "files": {}})", 0, false},
           {R"({"files": {"a": )" + entry + R"(}, "sent": "a", "sent": "b"})", 0, false},
           {R"({"files": {"a": {"md5B64":"m","md5B64":"m","uploadedAt":"t"}}})", 0, false},
           {R"({"files": {"a": )" + entry + "}} x", 0, false},
           {R"({"files": {"a": {"md5B64": 1, "uploadedAt": "t"}}})", 0, false},
           {R"({"files": {"a": "m"}})", 0, false},
           {R"({"files": [], "sent": "d"})", 0, false},
           {R"({"files": {"a": )" + entry + R"(}, "sent": 5})", 0, false},
           {R"([{"files": {}}])", 0, false},
           {"\xEF\xBB\xBF{\"files\": {\"a\": " + entry + "}}", 0, false},
           {"{\"files\": {\"a\": " + entry + "}, \"n\": \"\xC3\"}", 0, false},
       }) {
    write_file(folder / "storage-sync.json", c.text);
    Marker read = read_marker(folder);
    EXPECT_EQ(read.files.size(), c.entries) << c.text;
    EXPECT_EQ(read.sent.has_value(), c.sent) << c.text;
    // Checks the content too: with the repeated name "a", "m" must win over "old".
    if (c.entries == 1) EXPECT_EQ(read.files.at("a"), (Uploaded{"m", "t"})) << c.text;
  }
}

// A record someone else put there: a link (to an endless device), a FIFO that a writer holds
// open, a file past the cap. Each reads as the empty record at once, and nothing is read whole.
TEST_F(SyncRecordTest, RecordsThatAreNotSmallPlainFilesReadEmptyAtOnce) {
  const std::string good = R"({"files": {"a": {"md5B64":"m","uploadedAt":"t"}}})";
  write_file(folder / "good.json", good);
  // The target is a valid record, so an empty result proves that the link itself is refused.
  fs::create_symlink(folder / "good.json", folder / "storage-sync.json");
  EXPECT_EQ(read_marker(folder), Marker{});
  fs::remove(folder / "storage-sync.json");
  // This device never reports an end, so a reader that followed the link would not stop by itself.
  fs::create_symlink("/dev/zero", folder / "storage-sync.json");
  EXPECT_EQ(read_marker(folder), Marker{});
  fs::remove(folder / "storage-sync.json");

  ASSERT_EQ(::mkfifo((folder / "storage-sync.json").c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing returns without waiting for a peer. The
  // open end also means that a blocking read would wait for data instead of seeing the end.
  const int writer = ::open((folder / "storage-sync.json").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(read_marker(folder), Marker{});
  ::close(writer);
  fs::remove(folder / "storage-sync.json");

  // Blanks after the value are valid JSON, so the size alone decides: exactly kMaxRecordBytes is
  // accepted, one byte more is refused.
  write_file(folder / "storage-sync.json", good + std::string(kMaxRecordBytes - good.size(), ' '));
  EXPECT_EQ(read_marker(folder).files.size(), 1u);
  write_file(folder / "storage-sync.json", good + std::string(kMaxRecordBytes - good.size() + 1, ' '));
  EXPECT_EQ(read_marker(folder), Marker{});

  const std::string meeting = R"({"recordedBy":"zonte-open"})";
  write_file(folder / "meeting.json", meeting + std::string(kMaxMeetingJsonBytes - meeting.size(), ' '));
  EXPECT_TRUE(read_meeting_json(folder));
  write_file(folder / "meeting.json", meeting + std::string(kMaxMeetingJsonBytes - meeting.size() + 1, ' '));
  EXPECT_FALSE(read_meeting_json(folder));
}

TEST_F(SyncRecordTest, DigestDecidesWhetherTheRecordIsSent) {
  Marker marker;
  EXPECT_EQ(marker_digest(marker), "mZFLkyvTelC5g8XnyQrpOw==");  // MD5 of "{}"
  EXPECT_FALSE(marker_needs_sending(marker));
  // This name is stored as raw UTF-8 bytes and sorts after "a"; the tab, the 0x01 and the quote in
  // the next entry need JSON escapes. All of this feeds the digest.
  marker.files["\xC3\xA9.txt"] = {"Q==", "t"};
  marker.files["a\tb\x01.txt"] = {"x\"y", "2024-05-01T08:00:00Z"};
  // MD5 of {"a\tb\u0001.txt":{"md5B64":"x\"y","uploadedAt":"2024-05-01T08:00:00Z"},"é.txt":{...}}
  EXPECT_EQ(marker_digest(marker), "/hZrutYGGkHbuBir14eUrA==");
  EXPECT_TRUE(marker_needs_sending(marker));
  // Setting "sent" does not alter the digest, which covers the files alone, so the marker settles
  // at once.
  marker.sent = marker_digest(marker);
  EXPECT_FALSE(marker_needs_sending(marker));
  // One second in one upload time is enough to make the record due again.
  marker.files["a\tb\x01.txt"].uploaded_at = "2024-05-01T08:00:01Z";
  EXPECT_TRUE(marker_needs_sending(marker));
}

TEST_F(SyncRecordTest, FailedWriteKeepsTheOldRecord) {
  Marker marker;
  marker.files["notes.txt"] = {"m", "t"};
  ASSERT_TRUE(write_marker(folder, marker));
  const std::string before = read_text(folder / "storage-sync.json");
  // The temporary name is taken by a folder: the write fails and the record is untouched.
  fs::create_directories(folder / "storage-sync.json.tmp");
  // A new entry makes the two versions differ, so a partial or completed write would show.
  marker.files["visual.txt"] = {"n", "t"};
  auto written = write_marker(folder, marker);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(read_text(folder / "storage-sync.json"), before);
  // A stale temporary file is simply overwritten by the next write.
  fs::remove(folder / "storage-sync.json.tmp");
  write_file(folder / "storage-sync.json.tmp", "garbage that is longer than the record itself ..........");
  ASSERT_TRUE(write_marker(folder, marker));
  // An equal marker shows that no garbage from the stale file got into the record.
  EXPECT_EQ(read_marker(folder), marker);
}

TEST_F(SyncRecordTest, MeetingJsonFields) {
  EXPECT_FALSE(read_meeting_json(folder));
  write_file(folder / "meeting.json", R"({"recordedBy":"zonte-open"})");
  ::utimensat(AT_FDCWD, (folder / "meeting.json").c_str(),
              std::array<timespec, 2>{timespec{1714550400, 0}, timespec{1714550400, 0}}.data(), 0);
  auto read = read_meeting_json(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, R"({"recordedBy":"zonte-open"})");
  // The file time set above must come back in whole seconds; the fields inside the JSON play no
  // part in it.
  EXPECT_EQ(read->modified, 1714550400);

  // A link to a good file and a folder are not "meeting.json"; nor is a file that is not UTF-8.
  auto other = make_temp_folder("zonte-record-other-");
  write_file(other / "good.json", R"({"recordedBy":"zonte-open"})");
  fs::create_directories(other / "dir" / "meeting.json");
  write_file(other / "bad" / "meeting.json", "{\"recordedBy\":\"zonte-open\xFF\"}");
  fs::create_directories(other / "link");
  fs::create_symlink(other / "good.json", other / "link" / "meeting.json");
  EXPECT_FALSE(read_meeting_json(other / "link"));
  EXPECT_FALSE(read_meeting_json(other / "dir"));
  EXPECT_FALSE(read_meeting_json(other / "bad"));
  fs::remove_all(other);

  // The tag must match exactly, so other case or a trailing blank fails. Text after the object or
  // a missing brace makes the whole parse fail, even though the tag is there.
  for (auto [text, matches] : std::vector<std::pair<std::string, bool>>{
           {R"({"recordedBy":"zonte-open"})", true},
           {R"( {"title":"x","recordedBy":"zonte-open"} )", true},
           {R"({"recordedBy":"Zonte-Open"})", false},
           {R"({"recordedBy":"zonte-open "})", false},
           {R"({"recordedBy":null})", false},
           {R"(["zonte-open"])", false},
           {R"({"recordedBy":"zonte-open"} x)", false},
           {R"({"recordedBy":"zonte-open")", false},
           {R"({})", false}}) {
    EXPECT_EQ(recorded_by_matches(text, "zonte-open"), matches) << text;
  }

  const std::int64_t t = 1714550400;  // 2024-05-01T08:00:00Z
  // The fallback 7 equals none of the parsed results, so it marks a refused time. An offset of
  // +02:00 is subtracted and -04:30 is added back: 03:30 + 04:30 = 08:00. A fraction is cut, not
  // rounded, so .999 still gives t. The -1 is a real time before 1970, not an error value.
  for (auto [started, seconds] : std::vector<std::pair<std::string, std::int64_t>>{
           {R"("2024-05-01T08:00:00Z")", t},
           {R"("2024-05-01T10:00:00+02:00")", t},
           {R"("2024-05-01T03:30:00-04:30")", t},
           {R"("2024-05-01T08:00:00.999Z")", t},
           {R"("2024-05-01t08:00:00z")", t},
           {R"("1969-12-31T23:59:59Z")", -1},
           {R"("2024-02-29T00:00:00Z")", 1709164800},
           {"1714550400", 7},
           {R"("2024-05-01")", 7},
           {R"("2024-05-01T08:00:00")", 7},
           {R"("2023-02-29T00:00:00Z")", 7},
           {R"("2024-05-01T08:00:00.Z")", 7},
           {R"("2024-05-01T08:00:00+0200")", 7},
           {R"("2024-05-01T24:00:00Z")", 7},
           {"null", 7}}) {
    // The rows are spliced in as raw JSON, so the bare number and null test a value that is not a
    // string.
    EXPECT_EQ(meeting_started_at(R"({"startedAt":)" + started + "}", 7), seconds) << started;
  }
  EXPECT_EQ(meeting_started_at("not json", 7), 7);
  EXPECT_EQ(rfc3339_utc(t), "2024-05-01T08:00:00Z");
}

}  // namespace
}  // namespace zonte::meeting_storage
