/*
 * Generates meeting folders of plausible size and text for measuring an index scan. Each folder's
 * content is drawn from a random generator seeded with the meeting number alone, so a folder does
 * not depend on which others are written in the same call. The texts are built in memory from a
 * fixed word list and time stamps, then written file by file. Text files add their size to the
 * returned total, while the photo and audio fillers do not, so the total can serve as the base for
 * MB/s figures.
 */
#include "bench/scan_corpus.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace zonte::bench {
namespace {

// Changing, adding or reordering words alters the text of the generated meetings, so figures from
// before and after are no longer taken on the same corpus.
const char* const kWords[] = {
    "we",       "should",  "ship",     "the",      "release",  "next",    "week",     "customer", "asked",
    "about",    "pricing", "and",      "roadmap",  "budget",   "looks",    "fine",     "for",      "this",
    "quarter",  "design",  "review",   "is",       "on",       "friday",   "can",      "you",      "share",
    "slides",   "after",   "call",     "data",     "pipeline", "migration","blocked",  "by",       "legal",
    "approval", "support", "tickets",  "went",     "down",     "since",    "launch",   "let",      "us",
    "follow",   "up",      "with",     "sales",    "team",     "numbers",  "onboarding","flow",    "needs",
    "work",     "mobile",  "app",      "crash",    "fixed",    "yesterday","hiring",   "two",      "engineers"};

// Uses one random draw per word, joined by single spaces. A different word count shifts the later
// draws, and with them the rest of that folder's text.
std::string sentence(std::mt19937_64& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    s += kWords[rng() % std::size(kWords)];
  }
  return s;
}

std::string stamp(int seconds) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d] ", 9 + seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return buf;
}

// Replaces a file that already exists. Binary mode writes the bytes unchanged, so text.size()
// equals the size on disk; a null counter leaves the file out of the total.
void put(const std::filesystem::path& path, const std::string& text, std::uint64_t* counted) {
  std::ofstream(path, std::ios::binary) << text;
  if (counted != nullptr) *counted += text.size();
}

}  // namespace

ScanCorpus write_scan_corpus(const std::filesystem::path& events, std::uint64_t first, std::uint64_t count) {
  ScanCorpus corpus;
  for (std::uint64_t n = first; n < first + count; ++n) {
    // Seeded afresh for each meeting: number 0 gives 17 and number 1 gives 7936.
    std::mt19937_64 rng(n * 7919 + 17);
    char name[96];
    // Number 13 becomes meeting-000013_2025-02-14_111300. Days stay within 1 to 28, so the date
    // exists in each month, and the leading number keeps names distinct when dates repeat.
    std::snprintf(name, sizeof name, "meeting-%06llu_2025-%02llu-%02llu_%02llu%02llu00",
                  static_cast<unsigned long long>(n), static_cast<unsigned long long>(1 + n % 12),
                  static_cast<unsigned long long>(1 + n % 28), static_cast<unsigned long long>(8 + n % 10),
                  static_cast<unsigned long long>(n % 60));
    const std::filesystem::path folder = events / name;
    std::filesystem::create_directories(folder);

    // Between 150 and 399 lines, so transcripts differ in length as well as in words.
    const int lines = 150 + static_cast<int>(rng() % 250);
    std::string transcript = "# Meeting: Planning " + std::to_string(n) + "\n# Participants: Ann, Bob, Carla\n" +
                             std::string(40, '-') + "\n";
    for (int i = 0; i < lines; ++i) {
      transcript += stamp(i * 7) + (rng() % 2 ? "YOU: " : "THEM: ") + sentence(rng, 6 + static_cast<int>(rng() % 20)) + "\n";
    }
    std::string notes;
    for (int i = 0; i < 8; ++i) notes += stamp(i * 120) + sentence(rng, 5 + static_cast<int>(rng() % 10)) + "\n";
    std::string visual;
    for (int i = 1; i <= 2; ++i) {
      char photo[48];
      std::snprintf(photo, sizeof photo, "photo_%02d.jpg", i);
      visual += stamp(i * 300) + photo + ": " + sentence(rng, 12) + " \xC2\xB6 " + sentence(rng, 8) + "\n";
      // Filler bytes, not a real image; the null counter keeps them out of text_bytes.
      put(folder / photo, std::string(2048, '\xFF'), nullptr);
    }
    std::string summary;
    for (int p = 0; p < 4; ++p) summary += sentence(rng, 40) + ".\n" + sentence(rng, 30) + ".\n\n";

    put(folder / "transcript.txt", transcript, &corpus.text_bytes);
    put(folder / "notes.txt", notes, &corpus.text_bytes);
    put(folder / "visual.txt", visual, &corpus.text_bytes);
    put(folder / "summary_en.txt", summary, &corpus.text_bytes);
    // Only the name and topic vary between folders. The times are fixed and agree with each other:
    // 08:05:03.120 to 08:50:00 is 2,696.88 s, rounded to 2697. The two photo names must match the
    // files written in the loop above.
    put(folder / "meeting.json",
        "{\n  \"schemaVersion\": 2,\n  \"name\": \"Planning " + std::to_string(n) +
            "\",\n  \"participants\": \"Ann, Bob, Carla\",\n  \"topic\": \"" + sentence(rng, 3) +
            "\",\n  \"startedAt\": \"2025-02-03T08:05:03.120Z\",\n  \"dual\": true,\n  \"yourLang\": \"en\",\n"
            "  \"endedAt\": \"2025-02-03T08:50:00.000Z\",\n  \"durationSeconds\": 2697,\n  \"visuals\": [\n"
            "    {\"file\": \"photo_01.jpg\", \"status\": \"described\"},\n"
            "    {\"file\": \"photo_02.jpg\", \"status\": \"described\", \"kind\": \"screenshot\"}\n  ],\n"
            "  \"recordedBy\": \"zonte-open\"\n}\n",
        &corpus.text_bytes);
    put(folder / "audio_you.mp3", std::string(4096, '\0'), nullptr);
    ++corpus.folders;
  }
  return corpus;
}

}  // namespace zonte::bench
