#pragma once
// The four fixed instructions of the one-shot AI requests, byte for byte: what the model is told
// decides what the user gets back, so they are kept apart from the code that fills them in.

#include <string_view>

namespace zonte::ai {

extern const std::string_view kSummaryInstruction;
extern const std::string_view kTwoPartyParagraph;
extern const std::string_view kScreenshotInstruction;
extern const std::string_view kPhotoInstruction;

}  // namespace zonte::ai
