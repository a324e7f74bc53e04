#pragma once
// Synthetic meeting folders for the index benchmarks: titles, transcripts, notes and summaries
// drawn from a Zipf-distributed vocabulary, with a few marker words at known rates so that
// searches have rare, middling and common words to look for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zonte::bench {

struct CorpusShape {
  std::size_t meetings = 1000;
  std::uint64_t seed = 20240501;
};

// Writes `shape.meetings` meeting folders under `events` (created). The same seed gives the same
// first meetings whatever the count, so a small corpus is a prefix of a larger one.
// Returns the bytes of text written.
std::uint64_t write_corpus(const std::filesystem::path& events, const CorpusShape& shape);

// Words and the share of meetings (roughly) that hold them.
struct MarkerWord {
  const char* word;
  double meeting_share;
};
const std::vector<MarkerWord>& marker_words();

}  // namespace zonte::bench
