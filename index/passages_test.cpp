/*
 * Checks the cutting rules on small texts written out in the tests: file names, hashes, grouping,
 * line numbers, times, labels and incomplete last lines. Most cases go through cut(), which fixes
 * the file name so that each test gives only the source, the text and what else it needs.
 */
#include "index/passages.h"

#include <gtest/gtest.h>

#include <string>

namespace zonte::index {
namespace {

std::vector<Passage> cut(PassageSource source, std::string_view text, const VisualKinds& kinds = {},
                         std::optional<std::string> lang = std::nullopt) {
  return cut_passages("f.txt", source, lang, text, kinds);
}

TEST(FileKind, NamesTheMeetingTextFiles) {
  struct Case {
    std::string_view name;
    std::optional<PassageSource> source;
    std::optional<std::string> lang;
  };
  // The two long names stand on either side of the limit: 16 letters are accepted as a language,
  // 17 are not. Case counts, both in "Notes.txt" and in the ".TXT" ending, and nothing may follow
  // ".txt".
  const Case cases[] = {
      {"transcript.txt", PassageSource::transcript, std::nullopt},
      {"notes.txt", PassageSource::notes, std::nullopt},
      {"visual.txt", PassageSource::visual, std::nullopt},
      {"summary_pt-BR.txt", PassageSource::summary, "pt-BR"},
      {"translated_de.txt", PassageSource::translation, "de"},
      {"summary_abcdefghijklmnop.txt", PassageSource::summary, "abcdefghijklmnop"},
      {"summary_.txt", std::nullopt, std::nullopt},
      {"summary_abcdefghijklmnopq.txt", std::nullopt, std::nullopt},
      {"summary_en.TXT", std::nullopt, std::nullopt},
      {"summary_e n.txt", std::nullopt, std::nullopt},
      {"translated_en.txt.tmp", std::nullopt, std::nullopt},
      {"Notes.txt", std::nullopt, std::nullopt},
      {"notes.txt.bak", std::nullopt, std::nullopt},
      {"summary_.tx", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto kind = file_kind(c.name);
    ASSERT_EQ(kind.has_value(), c.source.has_value()) << c.name;
    if (!kind) continue;
    EXPECT_EQ(kind->source, *c.source) << c.name;
    EXPECT_EQ(kind->lang, c.lang) << c.name;
  }
}

// The published SHA-256 digests of the empty string and of "abc", which also pin the lowercase hex
// form.
TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CutPassages, TranscriptHeaderIsSkippedAndOneSpeakerGroups) {
  const std::string text = "# Meeting: Weekly\n" + std::string(40, '-') +
                           "\n[09:00:01] YOU: Hello there\n[09:00:05] YOU: How are you\n";
  const auto passages = cut(PassageSource::transcript, text);
  ASSERT_EQ(passages.size(), 1u);
  EXPECT_EQ(passages[0].line_start, 3u);
  EXPECT_EQ(passages[0].line_end, 4u);
  EXPECT_EQ(passages[0].at, "09:00:01");
  EXPECT_EQ(passages[0].speaker, "you");
  EXPECT_EQ(passages[0].body, "Hello there\nHow are you");
  EXPECT_EQ(passages[0].text_sha, sha256_hex("Hello there\nHow are you"));
  EXPECT_EQ(passages[0].file, "f.txt");
  EXPECT_FALSE(passages[0].title.has_value());
}

TEST(CutPassages, SpeakerChangeAndWordLimitEndGroups) {
  auto two = cut(PassageSource::transcript, "[09:00:01] YOU: Hello there\n[09:00:05] THEM: How are you\n");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].speaker, "you");
  EXPECT_EQ(two[1].speaker, "them");
  EXPECT_EQ(two[1].at, "09:00:05");

  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "[09:00:00] YOU: one two three four five\n";
  auto grouped = cut(PassageSource::transcript, twenty);
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].line_start, 1u);
  EXPECT_EQ(grouped[0].line_end, 12u);
  EXPECT_EQ(grouped[1].line_start, 13u);
  EXPECT_EQ(grouped[1].line_end, 20u);

  // 80 words on one line exceed the limit by themselves. The line stays whole, and the short one
  // after it starts a new passage despite having the same speaker.
  std::string long_line = "[09:00:00] YOU:";
  for (int i = 0; i < 80; ++i) long_line += " w";
  long_line += "\n[09:00:09] YOU: short\n";
  auto alone = cut(PassageSource::transcript, long_line);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[0].line_end, 1u);
  EXPECT_EQ(alone[1].body, "short");
}

TEST(CutPassages, BlankLinesSplitSummariesOnly) {
  auto transcript = cut(PassageSource::transcript, "[09:00:01] a\n\n[09:00:02] b\n");
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0].body, "a\nb");
  EXPECT_EQ(transcript[0].line_end, 3u);

  auto summary = cut(PassageSource::summary, "First para.\nStill first.\n\n[09:00:01] YOU: Second.\n", {}, "en");
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].body, "First para.\nStill first.");
  EXPECT_EQ(summary[1].body, "[09:00:01] YOU: Second.");  // summaries have no time or speaker
  EXPECT_FALSE(summary[1].at.has_value());
  EXPECT_EQ(summary[1].lang, "en");
  EXPECT_EQ(summary[1].line_start, 4u);
}

TEST(CutPassages, NotesAreOnePassagePerLine) {
  // Four lines give three passages: the third has a time and nothing after it, so it is dropped.
  auto notes = cut(PassageSource::notes, "[10:00:00] a\n[10:00:01] b\n[10:00:02] \n[10:00:03]\n");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].body, "a");
  EXPECT_EQ(notes[1].at, "10:00:01");
  // "[10:00:03]" has no space after the bracket: it is text, not a time.
  EXPECT_EQ(notes[2].body, "[10:00:03]");
  EXPECT_FALSE(notes[2].at.has_value());
}

TEST(CutPassages, VisualLinesNameTheirImage) {
  // Only photo_01.jpg is listed, so photo_02.jpg shows the fallback to "photo", and the line
  // without ": " shows that no image is made up.
  const VisualKinds kinds{{"photo_01.jpg", "screenshot"}};
  auto visual = cut(PassageSource::visual,
                    "[10:15:00] photo_01.jpg: Whiteboard \xC2\xB6 second line\n[10:16:00] photo_02.jpg: Desk\n"
                    "[10:17:00] no description\n",
                    kinds);
  ASSERT_EQ(visual.size(), 3u);
  EXPECT_EQ(visual[0].photo, "photo_01.jpg");
  EXPECT_EQ(visual[0].visual_kind, "screenshot");
  EXPECT_EQ(visual[0].body, "Whiteboard\nsecond line");
  EXPECT_EQ(visual[1].visual_kind, "photo");
  EXPECT_FALSE(visual[2].photo.has_value());
  EXPECT_FALSE(visual[2].visual_kind.has_value());
  EXPECT_EQ(visual[2].body, "no description");
}

TEST(CutPassages, SourceTagsAndLabels) {
  // The first tag is closed and removed. The second never closes, so it stays in the body, though
  // the time before it is still cut off; both lines then join in one group under the first line's
  // time.
  auto translation = cut(PassageSource::translation, "[09:00:01] [src 3,4] Guten Tag\n[09:00:02] [src 5 x\n", {}, "de");
  ASSERT_EQ(translation.size(), 1u);
  EXPECT_EQ(translation[0].body, "Guten Tag\n[src 5 x");
  EXPECT_EQ(translation[0].at, "09:00:01");
  EXPECT_FALSE(translation[0].speaker.has_value());

  // With the tag in front, the label is recognised only once the tag is gone. The line has no
  // time, and `at` stays unset.
  auto tagged = cut(PassageSource::transcript, "[src 1] YOU: hi\n");
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0].speaker, "you");
  EXPECT_EQ(tagged[0].body, "hi");
  EXPECT_FALSE(tagged[0].at.has_value());
}

// Text after the last line feed is ignored, as its line may still be being written. The second
// text also starts with a byte order mark: left in place, it would keep the time from being
// recognised on the first line.
TEST(CutPassages, OnlyCompleteLinesCount) {
  EXPECT_TRUE(cut(PassageSource::notes, "[10:00:00] unfinished").empty());
  auto partial = cut(PassageSource::notes, "\xEF\xBB\xBF[10:00:00] done\r\n[10:00:01] still typing");
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].body, "done");
  EXPECT_EQ(partial[0].at, "10:00:00");
}

TEST(TitlePassage, TrimsDropsEmptiesAndRepeats) {
  // The second "Weekly" repeats the first only after trimming, so trimming must come before the
  // comparison. "weekly" differs in case and is kept.
  const Passage p = title_passage({" Weekly ", "", "Weekly", "\xE2\x80\x83Topic\t", "weekly"});
  EXPECT_EQ(p.title, "Weekly\nTopic\nweekly");
  EXPECT_EQ(p.source, PassageSource::title);
  EXPECT_EQ(p.line_start, 0u);
  EXPECT_FALSE(p.body.has_value());
  EXPECT_EQ(p.text_sha, sha256_hex("Weekly\nTopic\nweekly"));

  // No texts at all still give a title passage, with an empty title and the hash of empty input.
  const Passage empty = title_passage({});
  EXPECT_EQ(empty.title, "");
  EXPECT_EQ(empty.text_sha, sha256_hex(""));
}

}  // namespace
}  // namespace zonte::index
