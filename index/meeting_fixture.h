/*
 * Writes sample meeting folders with fixed names, texts and dates, so that tests can work on real
 * files and know the values to expect. Each of the three meeting writers fills one folder through
 * write_file, which also creates it, so the folder need not exist beforehand. Modification times
 * come from the clock unless a test sets them with set_mtime afterwards; a later write to the same
 * file changes them again.
 */
#pragma once
// Test support: real meeting folders on disk, written the way the main page writes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace zonte::index::testing {

// Folders are created first because ofstream does not make them. Truncation replaces old content
// whole, and binary mode keeps line ends as given.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder must exist already; a missing file is created, and existing bytes stay as they are.
inline void append_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets a file's modification time, so that a rewrite of the same size still differs.
inline void set_mtime(const std::filesystem::path& path, long seconds, long nanos = 0) {
  // The first entry is the access time, the second the modification time. The nanoseconds must lie
  // between 0 and 999,999,999.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The line that ends the "#" header of a transcript, before the first spoken line.
inline std::string header_rule() { return std::string(40, '-'); }

// A two-sided live meeting as the page leaves it after the meeting ended.
inline void write_two_sided_meeting(const std::filesystem::path& folder) {
  // The awkward values are deliberate test material: the participants mix comma and semicolon and
  // repeat a name in other case, and the attendees include a blank name and an empty object. Start
  // and end lie 30 minutes apart, which agrees with the duration of 1800, so change them together.
  write_file(folder / "meeting.json", R"({
  "schemaVersion": 2,
  "name": "Weekly Sync",
  "participants": "Ann, bob; BOB",
  "topic": "Roadmap",
  "references": "JIRA-1\nJIRA-2",
  "startedAt": "2025-02-03T08:05:03.120Z",
  "dual": true,
  "yourLang": "en",
  "theirLang": "de",
  "endedAt": "2025-02-03T08:35:03.120Z",
  "durationSeconds": 1800,
  "visuals": [
    {"file": "photo_01.jpg", "takenAt": "2025-02-03T08:10:00.000Z", "source": "camera", "status": "described"},
    {"file": "photo_02.png", "takenAt": "2025-02-03T08:12:00.000Z", "source": "screen", "status": "described", "kind": "screenshot"}
  ],
  "calendarEvent": {"title": "Weekly", "organizer": "ann", "attendees": [{"name": " ", "email": "carl@example.com"}, {"name": "Dora"}, {}]},
  "recordedBy": "zonte-open"
}
)");
  // The clock times run one hour ahead of the UTC start in meeting.json: 09:05:07 against
  // 08:05:03. Two YOU lines come in a row before the THEM line, which gives both a repeated
  // speaker and a change of speaker.
  write_file(folder / "transcript.txt", "# Meeting: Weekly Sync\n# Participants: Ann, bob; BOB\n# Topic: Roadmap\n" +
                                            header_rule() +
                                            "\n[09:05:07] YOU: Hello everyone\n[09:05:09] YOU: Let us start\n"
                                            "[09:05:15] THEM: Guten Morgen zusammen\n");
  write_file(folder / "notes.txt", "[09:06:00] Decide the roadmap\n[09:07:00] Budget is fine\n");
  // The escaped bytes are a pilcrow sign in UTF-8, inside a description. The space after them also
  // ends the hex escape.
  write_file(folder / "visual.txt",
             "[09:10:00] photo_01.jpg: Whiteboard with arrows \xC2\xB6 and boxes\n"
             "[09:12:00] photo_02.png: Slide about budget\n");
  write_file(folder / "summary_en.txt", "The team agreed on the roadmap.\n\nBudget stays as planned.\n");
  write_file(folder / "translated_de.txt", "[09:05:08] [src 1] Hallo zusammen\n");
  // These are not real images or audio; a few bytes are enough for code that looks at names, sizes
  // and times.
  write_file(folder / "photo_01.jpg", "jpeg");
  write_file(folder / "photo_02.png", "png");
  write_file(folder / "audio_you.mp3", "mp3");
  write_file(folder / "storage-sync.json", "{}");
}

// An uploaded recording: meeting.json with source "file-upload", no end.
inline void write_upload(const std::filesystem::path& folder) {
  // The adjacent literals join into a single line of JSON. It has no "dual" key, so a reader has
  // to cope with its absence.
  write_file(folder / "meeting.json", R"({"schemaVersion": 2, "name": "Call recording", "topic": "Sales",)"
                                      R"( "startedAt": "2025-01-10T10:00:00.000Z", "source": "file-upload",)"
                                      R"( "recordedBy": "zonte-open"})"
                                      "\n");
  write_file(folder / "transcript.txt", "[10:00:01] Welcome to the call\n");
  // This language tag has a region, so a reader must keep what follows the hyphen.
  write_file(folder / "summary_pt-BR.txt", "Resumo da chamada.\n");
}

// A meeting recorded with a hosted account: the marker file beside a one-sided transcript.
inline void write_hosted(const std::filesystem::path& folder) {
  // The start time has no milliseconds, unlike in the other two folders, so both forms get
  // covered.
  write_file(folder / "meeting.json", R"({"schemaVersion": 2, "name": "Hosted standup", "dual": false,)"
                                      R"( "startedAt": "2025-03-01T09:00:00Z", "recordedBy": "zonte-open"})"
                                      "\n");
  write_file(folder / "zonte-account.json", R"({"zonteAccount":true,"eventId":"ev-1"})");
  write_file(folder / "transcript.txt", "[09:00:05] Standup starts\n");
}

}  // namespace zonte::index::testing
