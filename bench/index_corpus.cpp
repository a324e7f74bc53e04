/*
 * Generates meeting folders from seeded random draws, so that a corpus can be made again. A
 * vocabulary is built once, with its common words first, and a Zipf table turns uniform draws into
 * positions in it, favouring the front. Each meeting then takes its title, captions, marker words,
 * notes and summary from one generator of its own, in a fixed order. That order is shared state:
 * adding, removing or moving a draw changes everything drawn after it in the meeting.
 */
#include "bench/index_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

namespace zonte::bench {
namespace {

// Everyday words head the vocabulary; made-up words fill the long tail.
const char* const common_words[] = {
    "the", "to", "and", "we", "that", "is", "it", "of", "a", "in", "for", "on", "this", "so",
    "have", "be", "with", "just", "what", "can", "do", "not", "think", "about", "will", "are",
    "team", "next", "week", "need", "should", "okay", "yeah", "right", "time", "customer",
    "project", "meeting", "update", "plan", "release", "issue", "data", "review", "design",
    "call", "sales", "question", "quarter", "number", "status", "follow", "share", "deadline"};

// A word's position is its Zipf rank, so the common words must stay in front. `tail` is the size
// of the whole list, common words included.
std::vector<std::string> make_vocabulary(std::mt19937_64& rng, std::size_t tail) {
  static const char* const onsets[] = {"b", "d", "f", "k", "l", "m", "n", "p", "r", "s", "t",
                                       "v", "z", "br", "st", "tr", "pl", "kr", "sn", "ch"};
  static const char* const vowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "ee"};
  std::vector<std::string> words(std::begin(common_words), std::end(common_words));
  std::set<std::string> seen(words.begin(), words.end());
  // Marker words count as seen, so no made-up word can equal one and disturb its known rate.
  for (const auto& marker : marker_words()) seen.insert(marker.word);
  while (words.size() < tail) {
    std::string w;
    const int syllables = 2 + static_cast<int>(rng() % 3);
    for (int i = 0; i < syllables; ++i) {
      w += onsets[rng() % std::size(onsets)];
      w += vowels[rng() % std::size(vowels)];
    }
    if (rng() % 3 == 0) w += "n";
    // A repeated word is dropped and the loop draws again, so the list reaches its size without
    // duplicates.
    if (seen.insert(w).second) words.push_back(w);
  }
  return words;
}

// Draws a position with weight 1/(i+1)^1.07 by searching a table of running sums scaled to end at
// 1. With two entries the weights are 1 and about 0.476, the table about 0.677 and 1: a draw of
// 0.5 gives 0, one of 0.8 gives 1. The size must not be zero.
class Zipf {
 public:
  explicit Zipf(std::size_t n) : cdf_(n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) cdf_[i] = sum += 1.0 / std::pow(static_cast<double>(i + 1), 1.07);
    for (double& c : cdf_) c /= sum;
  }
  std::size_t operator()(std::mt19937_64& rng) const {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // The last entry is exactly 1, so the search finds an entry and the result stays below the
    // table's size.
    return static_cast<std::size_t>(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
  }

 private:
  std::vector<double> cdf_;
};

std::string sentence(std::mt19937_64& rng, const std::vector<std::string>& vocab, const Zipf& zipf,
                     int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += vocab[zipf(rng)];
  }
  return s;
}

// Hours wrap at 24 and each part has two digits; the folder name below relies on these fixed
// positions.
std::string clock_text(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (seconds / 3600) % 24, (seconds / 60) % 60,
                seconds % 60);
  return buf;
}

void put(const std::filesystem::path& file, const std::string& text, std::uint64_t& bytes) {
  std::ofstream(file, std::ios::binary) << text;
  bytes += text.size();
}

}  // namespace

// Each entry costs draws in every meeting, so changing the list or its order changes the text that
// follows.
const std::vector<MarkerWord>& marker_words() {
  static const std::vector<MarkerWord> words = {
      {"budget", 0.02}, {"roadmap", 0.05}, {"management", 0.03}, {"receive", 0.04},
      {"café", 0.005},  {"offsite", 0.01}};
  return words;
}

std::uint64_t write_corpus(const std::filesystem::path& events, const CorpusShape& shape) {
  std::filesystem::create_directories(events);
  // The vocabulary has its own generator, so it does not depend on the number of meetings.
  std::mt19937_64 vocab_rng(shape.seed);
  const std::vector<std::string> vocab = make_vocabulary(vocab_rng, 20000);
  const Zipf zipf(vocab.size());
  std::uint64_t bytes = 0;
  for (std::size_t m = 0; m < shape.meetings; ++m) {
    // One generator per meeting: meeting m is the same in every corpus size.
    std::mt19937_64 rng(shape.seed * 1'000'003 + m);
    const int day = static_cast<int>(m % 900);
    const int start = 8 * 3600 + static_cast<int>(rng() % (9 * 3600));
    // The offset of 60 passes the 54 common words, so a title starts with a made-up word.
    const std::string title = vocab[60 + rng() % 2000] + " " + vocab[zipf(rng)];
    char date[32];
    // A year here is 12 months of 25 days, so every date is valid: day 325 gives 2023-02-01, day
    // 899 gives 2024-12-25. Dates repeat after 900 meetings.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2022 + day / 300, 1 + (day / 25) % 12,
                  1 + day % 25);
    std::string slug = title;
    std::replace(slug.begin(), slug.end(), ' ', '-');
    // Titles and dates can repeat; the meeting number keeps folder names apart. The three cuts
    // turn 08:05:09 into 080509.
    const std::filesystem::path folder =
        events / (slug + "-" + std::to_string(m) + "_" + date + "_" +
                  clock_text(start).substr(0, 2) + clock_text(start).substr(3, 2) +
                  clock_text(start).substr(6, 2));
    std::filesystem::create_directories(folder);

    // Transcript: 20 to 160 caption lines of 4 to 18 words (about 800 words on average).
    const int lines = 20 + static_cast<int>(rng() % 141);
    std::vector<std::string> transcript;
    int t = start;
    for (int i = 0; i < lines; ++i) {
      t += 2 + static_cast<int>(rng() % 12);
      transcript.push_back(sentence(rng, vocab, zipf, 4 + static_cast<int>(rng() % 15)));
    }
    for (const auto& marker : marker_words()) {
      std::uniform_real_distribution<double> u(0, 1);
      // Each marker is drawn separately per meeting: a share of 0.005 means about 5 meetings in
      // 1000.
      if (u(rng) < marker.meeting_share) {
        const int hits = 1 + static_cast<int>(rng() % 3);
        // Hits may land on the same line. There are at least 20 lines, so the modulo is never by
        // zero.
        for (int h = 0; h < hits; ++h) transcript[rng() % transcript.size()] += std::string(" ") + marker.word;
      }
    }
    std::string text;
    // Caption times start again from the meeting's start; the value left after the loop is the
    // last caption's time, from which the duration is taken.
    t = start;
    for (std::size_t i = 0; i < transcript.size(); ++i) {
      t += 2 + static_cast<int>(i % 7);
      text += "[" + clock_text(t) + "] " + (rng() % 2 ? "YOU: " : "THEM: ") + transcript[i] + "\n";
    }
    put(folder / "transcript.txt", text, bytes);

    std::string notes;
    // The count, 0 to 3, is drawn once in the initializer; in the condition it would be drawn
    // again on each pass.
    for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
      notes += "[" + clock_text(start + 60 * i) + "] " + sentence(rng, vocab, zipf, 6) + "\n";
    }
    if (!notes.empty()) put(folder / "notes.txt", notes, bytes);
    put(folder / "summary_en.txt",
        sentence(rng, vocab, zipf, 40) + "\n\n" + sentence(rng, vocab, zipf, 40) + "\n", bytes);

    const int length = t - start + 30;
    char started[40];
    std::snprintf(started, sizeof started, "%sT%sZ", date, clock_text(start).c_str());
    // The title goes in without JSON escaping, which works because vocabulary words hold only
    // plain letters.
    put(folder / "meeting.json",
        std::string("{\"name\": \"") + title + "\", \"startedAt\": \"" + started +
            "\", \"durationSeconds\": " + std::to_string(length) +
            ", \"participants\": \"Ana Lima, Bo Chen, Dara Ode\", \"dual\": true}\n",
        bytes);
  }
  return bytes;
}

}  // namespace zonte::bench
