#pragma once
// The two texts of a one-shot AI request, built from the page's request: the system instruction
// and the user message. Pure functions; the fixed instructions are in prompt_texts.cpp.

#include "ai/requests.h"

#include <string>
#include <vector>

namespace zonte::ai {

struct PromptPair {
  std::string system;
  std::string user;
};

PromptPair build_summary_prompt(const SummaryRequest& request);
PromptPair build_describe_prompt(const DescribeRequest& request);

// The lines whose trimmed text is not empty, in order.
std::vector<const SummaryLine*> keep_spoken_lines(const std::vector<SummaryLine>& lines);
// "--- {ts} ---\n" and the trimmed text, labelled "YOU: " or "THEM: " in two-party mode.
std::vector<std::string> render_summary_lines(const std::vector<const SummaryLine*>& kept, bool two_party);

}  // namespace zonte::ai
