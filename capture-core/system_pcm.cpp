/*
 * Turns captured packet bytes into 16-bit mono chunk bytes in separate stages: decode to floats,
 * average the channels, resample, scale to integers, serialize. The free functions hold no state,
 * so their order is up to the caller. PcmResampler carries its position and last sample from block
 * to block and so must see the blocks of one stream in order. PcmStats gathers levels and counters
 * until a snapshot clears them.
 */
#include "capture-core/system_pcm.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace zonte {
namespace {

uint32_t load_le32(const std::byte* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int16_t load_le16(const std::byte* p) {
  // Going through uint16_t first keeps the bit pattern: bytes 00 80 become 0x8000, then -32768.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(p[0]) |
                                                    (static_cast<uint16_t>(p[1]) << 8)));
}

// Rounds half away from zero to five decimals.
double round5(double value) { return std::round(value * 100000.0) / 100000.0; }

}  // namespace

void decode_samples_into(std::span<const std::byte> bytes, uint16_t bits, bool is_float,
                         std::vector<float>& out) {
  out.clear();
  if (bits == 16 && !is_float) {
    size_t count = bytes.size() / 2;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
      out[i] = static_cast<float>(load_le16(&bytes[2 * i])) * (1.0f / 32768.0f);
    }
    return;
  }
  // Every format other than 16-bit integer is read in 4-byte steps, whatever `bits` says.
  size_t count = bytes.size() / 4;
  out.resize(count);
  if (bits == 32 && is_float) {
    for (size_t i = 0; i < count; ++i) out[i] = std::bit_cast<float>(load_le32(&bytes[4 * i]));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    auto v = static_cast<int32_t>(load_le32(&bytes[4 * i]));
    out[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
  }
}

std::vector<float> decode_samples(std::span<const std::byte> bytes, uint16_t bits, bool is_float) {
  std::vector<float> out;
  decode_samples_into(bytes, bits, is_float, out);
  return out;
}

// `samples` must not view `out`, because `out` is cleared before the samples are read.
void downmix_into(std::span<const float> samples, uint16_t channels, std::vector<float>& out) {
  if (channels == 0) throw std::invalid_argument("chunk size must be non-zero");
  out.clear();
  if (channels == 1) {
    out.assign(samples.begin(), samples.end());
    return;
  }
  size_t frames = samples.size() / channels;
  out.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    out[f] = sum / static_cast<float>(channels);
  }
}

std::vector<float> downmix(std::span<const float> samples, uint16_t channels) {
  std::vector<float> out;
  downmix_into(samples, channels, out);
  return out;
}

// Both rates act as divisors in process_into, so zero is refused here.
PcmResampler::PcmResampler(uint64_t in_rate, uint64_t out_rate)
    : in_rate_(in_rate), out_rate_(out_rate) {
  if (in_rate == 0 || out_rate == 0) throw std::invalid_argument("sample rates must be positive");
}

void PcmResampler::process_into(std::span<const float> block, std::vector<float>& out) {
  out.clear();
  if (in_rate_ == out_rate_) {
    out.assign(block.begin(), block.end());
    return;
  }
  const auto n = static_cast<int64_t>(block.size());
  const auto out_rate = static_cast<int64_t>(out_rate_);
  // pos_ is never below -out_rate_, so this bounds the output count: 441 samples from 44100 to
  // 24000 give at most 241.
  out.reserve(block.size() * out_rate_ / in_rate_ + 1);
  const float out_rate_f = static_cast<float>(out_rate_);
  for (;;) {
    int64_t q = pos_ / out_rate;
    // Integer division truncates toward zero. With out_rate 24000, pos_ -1 must give q = -1 and r
    // = 23999, not q = 0 and a negative fraction.
    if (pos_ % out_rate != 0 && pos_ < 0) --q;  // round toward minus infinity
    int64_t r = pos_ - q * out_rate;
    // An output needs both neighbours, q and q + 1. If the right one is not here yet, the output
    // waits for the next block; an empty block stops at once.
    if (q + 1 >= n) break;
    // A negative q can only be -1, the final sample of the previous block.
    float a = q < 0 ? last_ : block[static_cast<size_t>(q)];
    float b = block[static_cast<size_t>(q + 1)];
    out.push_back((b - a) * (static_cast<float>(r) / out_rate_f) + a);
    pos_ += static_cast<int64_t>(in_rate_);
  }
  if (n > 0) {
    last_ = block.back();
    // Rebases the position to the next block's start. Three samples from 44100 to 24000 stop at
    // 88200, leaving 88200 - 72000 = 16200.
    pos_ -= n * out_rate;
  }
}

std::vector<float> PcmResampler::process(std::span<const float> block) {
  std::vector<float> out;
  process_into(block, out);
  return out;
}

void to_pcm16_into(std::span<const float> samples, float gain, std::vector<int16_t>& out) {
  out.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    float x = samples[i];
    // NaN passes both clamps unchanged, and converting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(x)) {
      out[i] = 0;
      continue;
    }
    float y = x * gain;
    // Clamping before scaling also bounds infinities and makes -32767 the lowest result.
    y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
    float z = y * 32767.0f;
    z = z < -32768.0f ? -32768.0f : (z > 32767.0f ? 32767.0f : z);
    out[i] = static_cast<int16_t>(z);  // truncates toward zero
  }
}

std::vector<int16_t> to_pcm16(std::span<const float> samples, float gain) {
  std::vector<int16_t> out;
  to_pcm16_into(samples, gain, out);
  return out;
}

SystemPcmChunk serialize_chunk(std::span<const int16_t> samples) {
  SystemPcmChunk bytes(samples.size() * 2, '\0');
  for (size_t i = 0; i < samples.size(); ++i) {
    // The unsigned copy keeps sign bits out of the shift: -1 becomes 0xFFFF and gives FF FF.
    auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(v & 0xff);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return bytes;
}

void PcmStats::add_raw_levels(std::span<const float> resampled) {
  for (float x : resampled) {
    float magnitude = std::fabs(x);
    if (!std::isnan(x) && (magnitude > raw_peak || std::isnan(raw_peak))) raw_peak = magnitude;
    raw_sum_squares += static_cast<double>(x) * static_cast<double>(x);
  }
  // Divisor for the mean square in take_stats_status.
  raw_count += resampled.size();
}

void PcmStats::add_sent(std::span<const int16_t> accepted) {
  frames_sent += accepted.size();
  for (int16_t s : accepted) {
    // Negating in 32 bits lets -32768 become 32768, which still fits uint16_t.
    auto magnitude = static_cast<uint16_t>(s < 0 ? -static_cast<int32_t>(s) : s);
    if (magnitude > out_peak) out_peak = magnitude;
  }
}

// The JSON is filled before the reset clears the members it reads. With no samples counted, the
// rms is 0.0 instead of 0/0.
nlohmann::json PcmStats::take_stats_status() {
  double raw_rms = raw_count > 0 ? round5(std::sqrt(raw_sum_squares / static_cast<double>(raw_count)))
                                 : 0.0;
  nlohmann::json status = {
      {"event", "stats"},
      {"packets", packets},
      {"silentPackets", silent_packets},
      {"discontinuities", discontinuities},
      {"emptyPolls", empty_polls},
      {"framesSent", frames_sent},
      {"chunksDropped", chunks_dropped},
      {"rawPeak", round5(static_cast<double>(raw_peak))},
      {"rawRms", raw_rms},
      {"outPeak", round5(static_cast<double>(out_peak) / 32767.0)},
  };
  *this = PcmStats{};
  return status;
}

}  // namespace zonte
