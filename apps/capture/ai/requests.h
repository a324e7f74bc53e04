#pragma once
// What the page sends with `ai_summarize` and `ai_describe_image`, and the readers that turn the
// `req` argument into it: an object by key, or an array of the values in field order; unknown
// keys are ignored; nothing is trimmed or limited. A reader's failure is the detail the
// dispatcher puts after "invalid args `req` for command ...: ".

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zonte::ai {

struct SummaryLine {
  std::string ts;
  std::string text;
  std::optional<std::string> speaker;
};

struct SummaryRequest {
  std::vector<SummaryLine> lines;
  std::string lang_name;
  std::optional<std::string> topic;
};

enum class ImageKind { photo, screenshot };

struct DescribeRequest {
  std::string image_base64;
  std::string mime;
  std::string lang_name;
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::vector<std::string> transcript_tail;
  ImageKind kind = ImageKind::photo;
};

std::expected<SummaryRequest, std::string> read_summary_request(const nlohmann::json& value);
std::expected<DescribeRequest, std::string> read_describe_request(const nlohmann::json& value);

}  // namespace zonte::ai
