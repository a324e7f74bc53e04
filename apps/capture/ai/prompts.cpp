/*
 * Builds the system and user texts of the summary and image description requests by filling a
 * fixed instruction and joining the request's fields. For a summary, the blank lines are dropped
 * first, the remaining ones decide whether the meeting has two parties, and that decision then
 * controls both the labels and the extra paragraph. Nothing is kept between calls.
 */
#include "ai/prompts.h"

#include "ai/prompt_texts.h"
#include "setup/text_trim.h"

namespace zonte::ai {

namespace {

// Every occurrence of `placeholder`, left to right; inserted text is not searched again.
std::string fill(std::string_view text, std::string_view placeholder, std::string_view value) {
  // `at` moves past the placeholder in the source text, never into `out`, so a value that contains
  // the placeholder cannot loop.
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(placeholder, at)) != std::string_view::npos;) {
    out.append(text.substr(at, found - at));
    out.append(value);
    at = found + placeholder.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string trimmed(std::string_view text) { return std::string(setup::trim_unicode_space(text)); }

}  // namespace

// The pointers refer into `lines`, which must outlive the result and stay unchanged.
std::vector<const SummaryLine*> keep_spoken_lines(const std::vector<SummaryLine>& lines) {
  std::vector<const SummaryLine*> kept;
  for (const SummaryLine& line : lines)
    if (!setup::trim_unicode_space(line.text).empty()) kept.push_back(&line);
  return kept;
}

std::vector<std::string> render_summary_lines(const std::vector<const SummaryLine*>& kept, bool two_party) {
  std::vector<std::string> rendered;
  rendered.reserve(kept.size());
  for (const SummaryLine* line : kept) {
    std::string body = trimmed(line->text);
    // An absent speaker, or any spelling other than exactly "them", counts as YOU.
    if (two_party) body = (line->speaker == "them" ? "THEM: " : "YOU: ") + body;
    rendered.push_back("--- " + line->ts + " ---\n" + body);
  }
  return rendered;
}

PromptPair build_summary_prompt(const SummaryRequest& request) {
  PromptPair pair;
  pair.system = fill(kSummaryInstruction, "{source_lang_name}", request.lang_name);

  std::vector<const SummaryLine*> kept = keep_spoken_lines(request.lines);
  bool two_party = false;
  // Looks at kept lines only: a blank line from "them" does not switch the mode on.
  for (const SummaryLine* line : kept) two_party = two_party || line->speaker == "them";

  std::string transcript;
  for (const std::string& line : render_summary_lines(kept, two_party)) {
    // A rendered line always has its "---" header, so an empty transcript means the first line.
    if (!transcript.empty()) transcript += "\n\n";
    transcript += line;
  }

  if (request.topic) {
    std::string topic = trimmed(*request.topic);
    // A topic of spaces only gives no context line.
    if (!topic.empty()) pair.user += "Event context: " + topic + "\n\n";
  }
  if (two_party) pair.user += kTwoPartyParagraph;
  pair.user += "Transcript in chronological order:\n\n";
  pair.user += transcript;
  pair.user += "\n\nWrite the retrospective summary in " + request.lang_name + ":";
  return pair;
}

PromptPair build_describe_prompt(const DescribeRequest& request) {
  const bool screenshot = request.kind == ImageKind::screenshot;
  PromptPair pair;
  pair.system = fill(screenshot ? kScreenshotInstruction : kPhotoInstruction, "{lang_name}", request.lang_name);

  std::vector<std::string> lines;
  // Only empty texts are skipped here; unlike the summary's topic, a name of two spaces still
  // gives a line.
  if (request.name && !request.name->empty()) lines.push_back("Meeting: " + *request.name);
  if (request.topic && !request.topic->empty()) lines.push_back("Topic: " + *request.topic);
  if (request.transcript_tail.empty()) {
    lines.emplace_back("No transcript context is available.");
  } else {
    lines.emplace_back("Recent transcript, oldest first:");
    // An empty tail entry is kept and becomes "- ".
    for (const std::string& tail : request.transcript_tail) lines.push_back("- " + tail);
  }
  lines.emplace_back(screenshot ? "Read the attached screenshot." : "Describe the attached image.");

  // Line breaks go between lines only, so the message ends without one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) pair.user += '\n';
    pair.user += lines[i];
  }
  return pair;
}

}  // namespace zonte::ai
