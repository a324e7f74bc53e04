#pragma once
// The sample arithmetic of the system-sound capture: packet bytes to floats, channels to mono,
// any rate to 24 kHz, floats to 16-bit with the fixed 1/24 gain, and the chunk bytes the page
// plays. Nothing here blocks, locks or talks to the system.
//
// Each step has an `_into` form that writes into a buffer the caller keeps between poll cycles,
// so the capture loop allocates nothing per sample (only the chunk it hands over).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zonte {

inline constexpr uint32_t kSystemPcmRate = 24000;
// The page multiplies by 24 again; the headroom keeps loud system sound from clipping here.
inline constexpr float kSystemPcmGain = 1.0f / 24.0f;

// One chunk as the page receives it: mono 24 kHz signed 16-bit little-endian samples, no header.
using SystemPcmChunk = std::string;

// What the packets of an opened capture stream contain.
struct StreamFormat {
  uint16_t channels = 0;
  uint32_t block_align = 0;  // bytes per frame, all channels
  uint32_t rate = 0;
  uint16_t bits = 0;  // container size of one sample
  bool is_float = false;
};

// 16-bit integer, 32-bit float, or else 32-bit integer samples; a trailing partial sample is ignored.
void decode_samples_into(std::span<const std::byte> bytes, uint16_t bits, bool is_float,
                         std::vector<float>& out);
std::vector<float> decode_samples(std::span<const std::byte> bytes, uint16_t bits, bool is_float);

// Averages each whole frame of `channels` samples. Zero channels is a programming error and throws
// std::invalid_argument("chunk size must be non-zero").
void downmix_into(std::span<const float> samples, uint16_t channels, std::vector<float>& out);
std::vector<float> downmix(std::span<const float> samples, uint16_t channels);

// Linear interpolation from in_rate to out_rate that continues seamlessly across blocks: the last
// sample of one block is kept to interpolate towards the first sample of the next.
class PcmResampler {
 public:
  PcmResampler(uint64_t in_rate, uint64_t out_rate);

  void process_into(std::span<const float> block, std::vector<float>& out);
  std::vector<float> process(std::span<const float> block);

  uint64_t in_rate() const { return in_rate_; }
  uint64_t out_rate() const { return out_rate_; }
  // Position of the next output in 1/out_rate steps of an input sample, from the next block's start.
  int64_t pos() const { return pos_; }
  float last() const { return last_; }

 private:
  uint64_t in_rate_;
  uint64_t out_rate_;
  int64_t pos_ = 0;
  float last_ = 0.0f;
};

// x * gain clamped to full scale, times 32767, truncated toward zero; NaN gives 0.
void to_pcm16_into(std::span<const float> samples, float gain, std::vector<int16_t>& out);
std::vector<int16_t> to_pcm16(std::span<const float> samples, float gain);

SystemPcmChunk serialize_chunk(std::span<const int16_t> samples);

// Counters and levels since the last "stats" status.
struct PcmStats {
  uint64_t packets = 0;
  uint64_t silent_packets = 0;
  uint64_t discontinuities = 0;
  uint64_t empty_polls = 0;
  uint64_t frames_sent = 0;
  uint64_t chunks_dropped = 0;
  double raw_sum_squares = 0.0;
  uint64_t raw_count = 0;
  float raw_peak = 0.0f;
  uint16_t out_peak = 0;

  // Levels of the resampled mono samples, before the gain.
  void add_raw_levels(std::span<const float> resampled);
  // A chunk the channel accepted.
  void add_sent(std::span<const int16_t> accepted);

  // The "stats" status object; every field is reset to zero afterwards.
  nlohmann::json take_stats_status();
};

}  // namespace zonte
