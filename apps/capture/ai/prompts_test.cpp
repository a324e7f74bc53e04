// The prompt texts byte for byte: the fixed instructions (size, lines, digest), the summary's
// user message with its context line, two-party mode and labels, and the description's lines.

#include "ai/prompt_texts.h"
#include "ai/prompts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

namespace zonte::ai {
namespace {

// Lower-case hex, high four bits first: the byte 0x0A becomes "0a". An SHA-256 digest fills all 32
// bytes, so the result has 64 characters.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

// Counts matches that do not overlap, since the search resumes after each one. The needle must not
// be empty, or the position would never advance.
size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Any edit to an instruction, even one space, changes its digest, so the size, line count and
// digest here must be updated together with the text. The size and the counts are there to show
// what kind of change it was.
TEST(PromptTexts, FixedInstructionsAreExact) {
  struct Case {
    std::string_view text;
    size_t bytes, lines;
    // The two-party paragraph is inserted without being filled, so its case looks for a bare "{"
    // and expects none.
    std::string_view placeholder;
    size_t placeholders;
    std::string digest;
  };
  for (const Case& c : {
           Case{kSummaryInstruction, 2620, 25, "{source_lang_name}", 3,
                "70ce080a33a226c21a5033435b8af454a3d0514d8a7aaa87f3814d0d3d4f4f52"},
           Case{kTwoPartyParagraph, 676, 3, "{", 0, "8d8f9861f6efb1f961e9883ae736b69ca31f7336daa25cead1877b35eab94112"},
           Case{kScreenshotInstruction, 2738, 48, "{lang_name}", 2,
                "601d4105cc70f3040e42a9f944daec015d97df8ceacecc197f0fb93370259d24"},
           Case{kPhotoInstruction, 2683, 46, "{lang_name}", 1,
                "44138c0884c5f597b907e6642eabe5b25c2d0c48030ce21f19f680700369501a"},
       }) {
    // Bytes, not characters: the photo instruction has long dashes that take three bytes each in
    // UTF-8.
    EXPECT_EQ(c.text.size(), c.bytes);
    // Line breaks plus one, so the two breaks that end the two-party paragraph make its count 3:
    // the text, an empty line and the empty rest.
    EXPECT_EQ(count(c.text, "\n") + 1, c.lines);
    EXPECT_EQ(count(c.text, c.placeholder), c.placeholders);
    // The first 40 bytes of the text tell which case failed, as the cases have no names.
    EXPECT_EQ(sha256_hex(c.text), c.digest) << c.text.substr(0, 40);
  }
  // Both breaks matter: the transcript heading is appended directly after this paragraph.
  EXPECT_TRUE(kTwoPartyParagraph.ends_with("labels YOU or THEM in the summary.\n\n"));
  EXPECT_TRUE(kPhotoInstruction.starts_with("THE SUBJECT is the thing being shown \u2014 the object"));
}

// Without a third argument the line has no speaker at all, which is not the same as an empty one.
SummaryLine line(std::string ts, std::string text, std::optional<std::string> speaker = std::nullopt) {
  return {std::move(ts), std::move(text), std::move(speaker)};
}

// Compares whole user messages, so the order of the parts and every line break between them count
// too.
TEST(SummaryPrompt, UserMessageByCase) {
  struct Case {
    std::string what;
    SummaryRequest request;
    std::string user;
  };
  const std::string two = std::string(kTwoPartyParagraph);
  // With no kept lines, the two breaks after the heading meet the two before the closing sentence,
  // which gives four in a row. U+3000 is a wide space that the Unicode trim removes, so that line
  // is blank as well. The timestamp and the language keep their outer spaces: " 09:00 " becomes
  // "---  09:00  ---". One exact "them" puts a label on all five lines of the two-party case, and
  // there "Them" and " them" come out as YOU.
  const std::vector<Case> cases = {
      {"no lines", {{}, "Norwegian", std::nullopt},
       "Transcript in chronological order:\n\n\n\nWrite the retrospective summary in Norwegian:"},
      {"blank lines only, even from them", {{line("1", " \t"), line("2", "\u3000", "them")}, "English", " "},
       "Transcript in chronological order:\n\n\n\nWrite the retrospective summary in English:"},
      {"one party, topic trimmed, text trimmed, ts kept",
       {{line(" 09:00 ", "  Hello there \n"), line("09:01", ""), line("09:02", "Bye", "you")}, " English ", "  Budget  "},
       "Event context: Budget\n\nTranscript in chronological order:\n\n---  09:00  ---\nHello there\n\n--- 09:02 ---\nBye"
       "\n\nWrite the retrospective summary in  English :"},
      {"two parties label every kept line",
       {{line("1", "Hi", "you"), line("2", "Hey", "them"), line("3", "So", std::nullopt), line("4", "Ok", "Them"),
         line("5", "No", " them")},
        "English",
        std::nullopt},
       two + "Transcript in chronological order:\n\n--- 1 ---\nYOU: Hi\n\n--- 2 ---\nTHEM: Hey\n\n--- 3 ---\nYOU: So"
             "\n\n--- 4 ---\nYOU: Ok\n\n--- 5 ---\nYOU: No\n\nWrite the retrospective summary in English:"},
      {"other spellings of them do not switch the mode on",
       {{line("1", "Hi", "THEM"), line("2", "Yo", "them ")}, "English", ""},
       "Transcript in chronological order:\n\n--- 1 ---\nHi\n\n--- 2 ---\nYo\n\nWrite the retrospective summary in English:"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_summary_prompt(c.request).user, c.user) << c.what;
}

TEST(SummaryPrompt, LanguageGoesIntoEveryPlaceholderUnchanged) {
  // The language name contains the placeholder itself, so a fill that searched inserted text again
  // would never finish or would insert too much.
  SummaryRequest r{{line("1", "x")}, " Norsk {source_lang_name} ", std::nullopt};
  PromptPair pair = build_summary_prompt(r);
  EXPECT_EQ(count(pair.system, "{source_lang_name}"), 3u);  // the inserted ones, not searched again
  EXPECT_EQ(count(pair.system, " Norsk {source_lang_name} "), 3u);
  // The name has 26 bytes and the placeholder 18, so each of the three replacements adds 8 and the
  // text grows by 24.
  EXPECT_EQ(pair.system.size(), kSummaryInstruction.size() + 3 * (r.lang_name.size() - 18));
  EXPECT_TRUE(pair.system.starts_with(
      "You are writing the summary of a recorded meeting that has just ended. The summary MUST be written in  Norsk "));
}

TEST(DescribePrompt, LinesByCase) {
  struct Case {
    std::string what;
    DescribeRequest request;
    std::string user;
  };
  auto req = [](std::optional<std::string> name, std::optional<std::string> topic, std::vector<std::string> tail,
                ImageKind kind) {
    DescribeRequest r;
    // The image and its type are set only to complete the request; the prompt builder does not
    // read them.
    r.image_base64 = "x";
    r.mime = "image/png";
    r.lang_name = "English";
    r.name = std::move(name);
    r.topic = std::move(topic);
    r.transcript_tail = std::move(tail);
    r.kind = kind;
    return r;
  };
  // Shows the difference between empty and blank: an empty name gives no line, while two spaces
  // give "Meeting: " followed by both. The tail entries keep their spaces too, and the empty one
  // in the middle still has its own "- " line.
  const std::vector<Case> cases = {
      {"nothing", req(std::nullopt, std::nullopt, {}, ImageKind::photo),
       "No transcript context is available.\nDescribe the attached image."},
      {"empty texts give no line", req("", "", {}, ImageKind::screenshot),
       "No transcript context is available.\nRead the attached screenshot."},
      {"everything, untrimmed", req("  ", " Q3 ", {"first ", "", " last"}, ImageKind::photo),
       "Meeting:   \nTopic:  Q3 \nRecent transcript, oldest first:\n- first \n- \n-  last\nDescribe the attached image."},
  };
  for (const Case& c : cases) EXPECT_EQ(build_describe_prompt(c.request).user, c.user) << c.what;

  DescribeRequest shot = req(std::nullopt, std::nullopt, {}, ImageKind::screenshot);
  shot.lang_name = "Deutsch";
  PromptPair pair = build_describe_prompt(shot);
  // "Deutsch" has 7 bytes and the placeholder 11, so two replacements shorten the text by 8. The
  // negative number wraps when converted to size_t, and the addition wraps back to the right size.
  EXPECT_EQ(pair.system.size(), kScreenshotInstruction.size() + 2 * (7 - 11));
  EXPECT_EQ(count(pair.system, "Deutsch"), 2u);
  // Same request with only the kind changed, which must select the other instruction.
  shot.kind = ImageKind::photo;
  pair = build_describe_prompt(shot);
  EXPECT_EQ(pair.system.size(), kPhotoInstruction.size() + (7 - 11));
  // The photo instruction's single placeholder stands just before its final full stop, so the end
  // of the text shows that it was filled.
  EXPECT_TRUE(pair.system.ends_with("- Write in Deutsch."));
}

}  // namespace
}  // namespace zonte::ai
