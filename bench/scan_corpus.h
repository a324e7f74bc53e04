#pragma once
// Synthetic meeting folders as the main page leaves them: meeting.json, a two-sided transcript
// with its header, notes, visual notes, a summary, photo files and an MP3 placeholder.
#include <cstdint>
#include <filesystem>

namespace zonte::bench {

struct ScanCorpus {
  std::uint64_t folders = 0;
  std::uint64_t text_bytes = 0;  // bytes of the text files the index reads
};

// Writes meetings numbered [first, first + count) under `events`; the same number always gives
// the same folder.
ScanCorpus write_scan_corpus(const std::filesystem::path& events, std::uint64_t first, std::uint64_t count);

}  // namespace zonte::bench
