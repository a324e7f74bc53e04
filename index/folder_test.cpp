// The meeting folder reader on real folders in a temporary directory.
#include "index/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "index/meeting_fixture.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Takes the variant by value so that the meeting can be moved out instead of copied. ASSERT macros
// need a function that returns void, so this one uses ADD_FAILURE, which records the failure and
// lets the test go on with an empty MeetingRead.
MeetingRead as_meeting(FolderRead read) {
  if (!std::holds_alternative<MeetingRead>(read)) {
    ADD_FAILURE() << "not read as a meeting";
    return {};
  }
  return std::move(std::get<MeetingRead>(read));
}

// The last part of the path is passed as the meeting id, which is why the tests can expect
// record.id to equal the folder name. The default limit of 16 MiB is far above the small texts
// written here, so a test that wants a cut file has to pass its own.
FolderRead read(const fs::path& folder, const std::optional<MeetingRecord>& previous = std::nullopt,
                std::uint64_t limit = 16'777'216) {
  return read_meeting_folder(folder.string(), folder.filename().string(), previous, limit);
}

std::vector<std::string> file_names(const MeetingRead& meeting) {
  std::vector<std::string> names;
  for (const auto& f : meeting.files) names.push_back(f.name);
  return names;
}

TEST(ReadMeetingFolder, TwoSidedMeetingGivesRecordFilesAndPassages) {
  TempDir dir;
  const fs::path folder = dir.path() / "weekly-sync_2025-02-03_090503";
  testing::write_two_sided_meeting(folder);
  const MeetingRead m = as_meeting(read(folder));
  const MeetingRecord& r = m.record;
  EXPECT_EQ(r.id, "weekly-sync_2025-02-03_090503");
  EXPECT_EQ(r.title, "Weekly Sync");
  // 1738569903120 is 2025-02-03T08:05:03.120Z, whereas the folder name carries 09:05:03 and no
  // milliseconds. The expected date therefore has to come from the metadata and not from the name.
  EXPECT_EQ(r.date, MeetingDate::meta(1738569903120));
  EXPECT_EQ(r.length_s, 1800);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.kind, MeetingKind::live);
  EXPECT_FALSE(r.account);
  EXPECT_EQ(r.photos, 1u);
  EXPECT_EQ(r.screenshots, 1u);
  EXPECT_TRUE(r.meta_ok);
  EXPECT_EQ(r.topic, "Roadmap");
  EXPECT_EQ(r.references, "JIRA-1\nJIRA-2");
  EXPECT_TRUE(r.dual);
  // Participants come before attendees. The key is the lower-case form of the name, and the second
  // spelling "BOB", visible in the title texts below, adds no entry because the key "bob" is
  // already taken.
  const std::vector<Person> people{{"Ann", "ann", PersonRole::participant},
                                   {"bob", "bob", PersonRole::participant},
                                   {"carl@example.com", "carl@example.com", PersonRole::attendee},
                                   {"Dora", "dora", PersonRole::attendee}};
  EXPECT_EQ(r.people, people);

  // The files are expected in name order, whatever order the directory listing has.
  EXPECT_EQ(file_names(m), (std::vector<std::string>{"notes.txt", "summary_en.txt", "transcript.txt",
                                                     "translated_de.txt", "visual.txt"}));
  EXPECT_EQ(m.files[0].text, "[09:06:00] Decide the roadmap\n[09:07:00] Budget is fine\n");
  // The text was read whole, so its length equals the size on disk. The two differ once the limit
  // or an unfinished last line cuts the text.
  EXPECT_EQ(m.files[0].size, m.files[0].text.size());
  EXPECT_GT(m.files[0].mtime_ns, 0);

  // Stops the test here, since the next check indexes the first passage.
  ASSERT_FALSE(m.passages.empty());
  // Title texts: name, topic, participants, references, calendar title, transcript head, slug.
  EXPECT_EQ(m.passages[0].title, "Weekly Sync\nRoadmap\nAnn, bob; BOB\nJIRA-1\nJIRA-2\nWeekly\nweekly-sync");
  // The title passage leads, and the rest follow in the order of the files above, with the
  // passages of one file kept together.
  std::vector<std::string> order;
  for (const auto& p : m.passages) order.push_back(std::string(kind_name(p.source)));
  EXPECT_EQ(order, (std::vector<std::string>{"title", "notes", "notes", "summary", "summary", "transcript",
                                             "transcript", "translation", "visual", "visual"}));
  // Index 9 is the last of the ten passages, the second one from visual.txt.
  const Passage& screenshot = m.passages[9];
  EXPECT_EQ(screenshot.photo, "photo_02.png");
  EXPECT_EQ(screenshot.visual_kind, "screenshot");
}

TEST(ReadMeetingFolder, UploadHostedAndLinkKinds) {
  TempDir dir;
  testing::write_upload(dir.path() / "call_2025-01-10_100000");
  const MeetingRead upload = as_meeting(read(dir.path() / "call_2025-01-10_100000"));
  EXPECT_EQ(upload.record.kind, MeetingKind::upload);
  EXPECT_TRUE(upload.record.ended);
  // An upload counts as ended even though its length is unknown, so neither value may be derived
  // from the other.
  EXPECT_FALSE(upload.record.length_s.has_value());
  // Passage 0 is the title, so index 1 is the first passage taken from a file.
  EXPECT_EQ(upload.passages[1].lang, "pt-BR");

  testing::write_hosted(dir.path() / "standup_2025-03-01_100000");
  const MeetingRead hosted = as_meeting(read(dir.path() / "standup_2025-03-01_100000"));
  EXPECT_TRUE(hosted.record.account);
  EXPECT_FALSE(hosted.record.ended);
  EXPECT_FALSE(hosted.record.dual);

  // There is no meeting.json here. An import.json holding an empty object is enough to make the
  // kind link and the meeting ended, while the next test shows that a transcript alone gives live
  // and not ended.
  const fs::path link = dir.path() / "imported_2025-03-02_100000";
  write_file(link / "transcript.txt", "[10:00:00] hi\n");
  write_file(link / "import.json", "{}");
  const MeetingRead imported = as_meeting(read(link));
  EXPECT_EQ(imported.record.kind, MeetingKind::link);
  EXPECT_TRUE(imported.record.ended);
}

TEST(ReadMeetingFolder, FolderAloneNamesTheMeeting) {
  TempDir dir;
  const fs::path folder = dir.path() / "weekly-sync_2024-05-01_093000";
  write_file(folder / "transcript.txt", "[09:30:01] hello\n");
  write_file(folder / "photo_1.jpg", "x");
  // Only one photo is expected below, so a name with a letter where the number belongs is not
  // counted.
  write_file(folder / "photo_x.jpg", "x");
  const MeetingRead m = as_meeting(read(folder));
  EXPECT_EQ(m.record.title, "weekly sync");
  EXPECT_EQ(m.record.date, MeetingDate::folder("2024-05-01 09:30:00"));
  EXPECT_EQ(m.record.kind, MeetingKind::live);
  EXPECT_FALSE(m.record.ended);
  // A missing meeting.json is no failure: meta_ok turns false only when the file is there but
  // cannot be used.
  EXPECT_TRUE(m.record.meta_ok);
  EXPECT_FALSE(m.record.length_s.has_value());
  EXPECT_TRUE(m.record.people.empty());
  EXPECT_EQ(m.record.photos, 1u);
  // The title passage keeps the slug with its hyphen, although the record's title shows a space in
  // its place.
  EXPECT_EQ(m.passages[0].title, "weekly-sync");

  // The tail "_2" makes the time part "093000_2", which is neither four nor six digits. The slug
  // survives, but the name gives no time, so the date falls back to the folder's modification
  // time.
  const fs::path undated = dir.path() / "weekly-sync_2024-05-01_093000_2";
  write_file(undated / "transcript.txt", "");
  // This has to follow write_file, because creating a file in the folder changes the folder's own
  // modification time. 1700000000 s plus 250,000,000 ns gives the 1700000000250 ms expected below.
  testing::set_mtime(undated, 1700000000, 250'000'000);
  const MeetingRead u = as_meeting(read(undated));
  EXPECT_EQ(u.record.title, "weekly sync");
  EXPECT_EQ(u.record.date, MeetingDate::modified(1700000000250));
}

TEST(ReadMeetingFolder, NotAMeeting) {
  TempDir dir;
  const fs::path empty = dir.path() / "empty";
  fs::create_directories(empty / "transcript.txt");  // a folder of that name is no transcript
  EXPECT_TRUE(std::holds_alternative<NotAMeeting>(read(empty)));

  const fs::path ask = dir.path() / "ask";
  // The spaces around "ask" show that the source is trimmed before it is compared. The transcript
  // next to it does not turn the folder into a meeting.
  write_file(ask / "meeting.json", R"({"source": "  ask "})");
  write_file(ask / "transcript.txt", "[10:00:00] x\n");
  EXPECT_TRUE(std::holds_alternative<NotAMeeting>(read(ask)));
}

TEST(ReadMeetingFolder, MeetingJsonNotUnderstoodFallsBack) {
  TempDir dir;
  MeetingRecord previous;
  previous.id = "m";
  previous.title = "Old title";
  previous.topic = "Old topic";
  previous.date = MeetingDate::meta(42);
  previous.photos = 3;
  previous.people = {{"Ann", "ann", PersonRole::organizer}};

  // The name alone is as long as kMeetingJsonLimit, so the whole file is certain to exceed it.
  const std::string huge = "{\"name\": \"" + std::string(kMeetingJsonLimit, 'x') + "\"}";
  // Two hundred nested arrays are balanced, well-formed JSON, yet they are expected to be refused
  // like the broken text.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  for (const std::string& content : {std::string("[1, 2]"), std::string("{broken"), huge, deep,
                                     std::string("\xEF\xBB\xBF{\"name\": \"bom\"}")}) {
    const fs::path folder = dir.path() / "m";
    write_file(folder / "meeting.json", content);
    write_file(folder / "notes.txt", "[10:00:00] note\n");
    const MeetingRead kept = as_meeting(read(folder, previous));
    // Everything in the previous record is kept, even the three photos that the folder does not
    // hold. Only meta_ok changes.
    MeetingRecord expected = previous;
    expected.meta_ok = false;
    // The message shows at most 20 bytes of the content, which keeps the huge case readable.
    EXPECT_EQ(kept.record, expected) << content.substr(0, 20);
    // The title texts are built from the kept title and topic, followed by the slug of the folder.
    EXPECT_EQ(kept.passages[0].title, "Old title\nOld topic\nm");

    // Without a previous record the title comes from the folder name.
    const MeetingRead alone = as_meeting(read(folder));
    EXPECT_FALSE(alone.record.meta_ok);
    EXPECT_EQ(alone.record.title, "m");
  }
}

TEST(ReadMeetingFolder, LengthAndVisualCounts) {
  TempDir dir;
  const fs::path folder = dir.path() / "m";
  struct Case {
    std::string json;
    std::optional<std::int64_t> length;
  };
  // A fraction is dropped, so 90.9 gives 90. A negative duration is passed over in favour of the
  // two times, whose 61.9 s give 61. An end before the start gives no length, a number too large
  // for the type is held at its maximum, and a number written as a string is not accepted.
  const Case cases[] = {
      {R"({"durationSeconds": 90.9})", 90},
      {R"({"durationSeconds": -5, "startedAt": "2024-05-01T09:00:00Z", "endedAt": "2024-05-01T09:01:01.9Z"})", 61},
      {R"({"startedAt": "2024-05-01T09:00:00Z", "endedAt": "2024-05-01T08:00:00Z"})", std::nullopt},
      {R"({"durationSeconds": 1e300})", std::numeric_limits<std::int64_t>::max()},
      {R"({"durationSeconds": "90"})", std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(folder / "meeting.json", c.json);
    EXPECT_EQ(as_meeting(read(folder)).record.length_s, c.length) << c.json;
  }
  write_file(folder / "photo_01.jpg", "x");
  // The spaces around "screenshot" do not stop that entry from being counted as one. The list also
  // holds an empty object and a bare number, which must not make the file unusable.
  write_file(folder / "meeting.json", R"({"visuals": [{"kind": " screenshot "}, {"file": "photo_01.jpg"}, {}, 7]})");
  const MeetingRead m = as_meeting(read(folder));
  EXPECT_EQ(m.record.screenshots, 1u);
  EXPECT_EQ(m.record.photos, 3u);
}

TEST(ReadMeetingFolder, LinksFifosAndUnfinishedLinesAreNotRead) {
  TempDir dir;
  const fs::path folder = dir.path() / "m";
  write_file(folder / "transcript.txt", "[10:00:00] YOU: done\n[10:00:01] YOU: still spea");
  write_file(dir.path() / "outside.txt", "[10:00:00] secret outside the folder\n");
  fs::create_symlink(dir.path() / "outside.txt", folder / "notes.txt");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
  // this one would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "visual.txt").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "outside.txt", folder / "meeting.json");
  write_file(folder / "summary_en.txt", "0123456789\nabcdef\n");

  const MeetingRead m = as_meeting(read(folder, std::nullopt, 12));
  EXPECT_EQ(file_names(m), (std::vector<std::string>{"summary_en.txt", "transcript.txt"}));
  EXPECT_EQ(m.files[0].text, "0123456789\n");  // cut at the limit, then at the last line feed
  // The size is that of the file on disk, 11 + 7 = 18 bytes, and not that of the 11 bytes kept.
  EXPECT_EQ(m.files[0].size, 18u);
  EXPECT_EQ(m.files[1].text, "");  // the limit of 12 bytes holds no complete transcript line

  // With the default limit the first transcript line fits. The second has no line feed yet, so it
  // is left out as unfinished.
  const MeetingRead whole = as_meeting(read(folder));
  EXPECT_EQ(whole.files[1].text, "[10:00:00] YOU: done\n");
  EXPECT_TRUE(whole.record.meta_ok);  // a linked meeting.json counts as absent
}

TEST(ReadMeetingFolder, InvalidUtf8IsReplacedAndOddNamesArePassedOver) {
  TempDir dir;
  const fs::path folder = dir.path() / "m";
  // The byte C3 opens a two-byte sequence, but a space follows. The lone byte becomes U+FFFD and
  // the space is kept.
  write_file(folder / "notes.txt", "[10:00:00] caf\xC3 ok\n");
  write_file(folder / "summary_\xFF.txt", "not read\n");
  write_file(folder / "transcript.txt", "");
  const MeetingRead m = as_meeting(read(folder));
  // The file whose name is not UTF-8 is missing from the list, while the empty transcript counts
  // as a file.
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].text, "[10:00:00] caf\xEF\xBF\xBD ok\n");
}

// A folder that is gone must be told apart from one that is readable but holds no meeting, so the
// two have different result types.
TEST(ReadMeetingFolder, MissingFolderIsAReadError) {
  TempDir dir;
  const FolderRead gone = read(dir.path() / "gone");
  ASSERT_TRUE(std::holds_alternative<FolderReadError>(gone));
}

}  // namespace
}  // namespace zonte::index
