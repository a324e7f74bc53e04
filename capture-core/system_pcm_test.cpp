/*
 * Checks each conversion stage on its own with small inputs whose results can be worked out by
 * hand, mostly through the forms that return a vector. Most comparisons are exact, because the
 * inputs and scale factors were picked to give reproducible floats; the long ramp test uses
 * tolerances instead. The resampler tests also read pos() and last(), since the state left after a
 * block decides how the next one begins.
 */
#include "capture-core/system_pcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace zonte {
namespace {

// Takes ints because std::byte has no implicit conversion from integer literals.
std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// The integer scales are powers of two, so exact equality holds: bytes 00 40 are 16384, and 16384
// / 32768 is 0.5. The 24-bit row pins the fallback to 4-byte integers.
TEST(SystemPcmDecode, FormatsTable) {
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    uint16_t bits;
    bool is_float;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"s16 min", bytes_of({0x00, 0x80}), 16, false, {-1.0f}},
      {"s16 max", bytes_of({0xFF, 0x7F}), 16, false, {32767.0f / 32768.0f}},
      {"s16 two samples, partial third ignored", bytes_of({0x00, 0x40, 0x00, 0xC0, 0x12}), 16, false,
       {0.5f, -0.5f}},
      {"f32 little endian 0.25 and -1", bytes_of({0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0xBF}), 32,
       true, {0.25f, -1.0f}},
      {"s32 min and half", bytes_of({0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}), 32, false,
       {-1.0f, 0.5f}},
      {"s32 partial sample ignored", bytes_of({0x00, 0x00, 0x00}), 32, false, {}},
      {"other widths read as 32-bit integers", bytes_of({0x00, 0x00, 0x00, 0x40}), 24, false, {0.5f}},
      {"empty", {}, 16, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_samples(c.bytes, c.bits, c.is_float), c.expected) << c.name;
  }
}

TEST(SystemPcmDownmix, AveragesWholeFramesAndRefusesZeroChannels) {
  EXPECT_EQ(downmix(std::vector<float>{0.1f, -0.2f, 0.3f}, 1), (std::vector<float>{0.1f, -0.2f, 0.3f}));
  EXPECT_EQ(downmix(std::vector<float>{1.0f, 0.0f, 0.5f, -0.5f, 0.25f}, 2),
            (std::vector<float>{0.5f, 0.0f}));  // the odd last sample is not a whole frame
  // The expected value repeats the additions in the same order, so rounding matches to the last
  // bit.
  EXPECT_EQ(downmix(std::vector<float>{0.3f, 0.3f, 0.6f}, 3), (std::vector<float>{(0.3f + 0.3f + 0.6f) / 3.0f}));
  EXPECT_TRUE(downmix(std::vector<float>{}, 2).empty());
  try {
    downmix(std::vector<float>{1.0f}, 0);
    // Reached only if downmix returns normally, so a missing exception fails the test.
    FAIL() << "zero channels accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "chunk size must be non-zero");
  }
}

TEST(SystemPcmResampler, SameRatePassesThroughAndEmptyBlockKeepsState) {
  PcmResampler same(24000, 24000);
  EXPECT_EQ(same.process(std::vector<float>{0.1f, 0.2f}), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(same.pos(), 0);

  PcmResampler r(44100, 24000);
  // Leaves pos 16200 and last 0.75, both different from a fresh resampler, so a reset by the empty
  // block would show.
  r.process(std::vector<float>{0.5f, 0.25f, 0.75f});
  auto pos = r.pos();
  auto last = r.last();
  EXPECT_TRUE(r.process({}).empty());
  EXPECT_EQ(r.pos(), pos);
  EXPECT_EQ(r.last(), last);
}

// Each output advances two inputs. The last one sits at 478 and needs sample 479; the next would
// be at 480, past the block. 240 steps of 48000 equal 480 * 24000, so the position returns to 0.
TEST(SystemPcmResampler, HalvingTakesEverySecondSampleAcrossBlocks) {
  PcmResampler r(48000, 24000);
  std::vector<float> block(480);
  std::iota(block.begin(), block.end(), 0.0f);
  auto out = r.process(block);
  ASSERT_EQ(out.size(), 240u);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], static_cast<float>(2 * i)) << i;
  EXPECT_EQ(out.back(), 478.0f);
  EXPECT_EQ(r.pos(), 0);  // the next block starts at its own first sample
  std::iota(block.begin(), block.end(), 1000.0f);
  auto next = r.process(block);
  ASSERT_EQ(next.size(), 240u);
  EXPECT_EQ(next.front(), 1000.0f);
}

TEST(SystemPcmResampler, OneSampleBlockHoldsItsOutputForTheNextBlock) {
  PcmResampler r(48000, 24000);
  // Position 0 has no right neighbour in a block of one sample, so nothing comes out and the
  // position moves back by one whole sample.
  EXPECT_TRUE(r.process(std::vector<float>{0.8f}).empty());
  EXPECT_EQ(r.last(), 0.8f);
  EXPECT_EQ(r.pos(), -24000);
  // q = -1 interpolates from the held sample: r = 0 gives exactly it.
  auto out = r.process(std::vector<float>{0.0f, 0.2f, 0.4f});
  // The outputs sit at positions -1 and 1: the held 0.8, then 0.2. The next would be at position
  // 3, past the end.
  EXPECT_EQ(out, (std::vector<float>{0.8f, 0.2f}));
}

// A ramp resampled in blocks must equal the ramp resampled in one piece: no sample skipped or
// doubled at block borders, 240 outputs per 441 inputs on average.
TEST(SystemPcmResampler, ContinuousAcrossBlocksAt44100) {
  const size_t blocks = 100;
  std::vector<float> ramp(441 * blocks);
  // Dividing by a power of two keeps each ramp value exact and below 1, so errors seen later come
  // from the resampling.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 65536.0f;

  PcmResampler whole(44100, 24000);
  auto reference = whole.process(ramp);

  PcmResampler chunked(44100, 24000);
  std::vector<float> joined;
  for (size_t b = 0; b < blocks; ++b) {
    // Consecutive 441-sample views pass through one resampler, so its carried state is what joins
    // the blocks.
    auto out = chunked.process(std::span<const float>(ramp).subspan(b * 441, 441));
    joined.insert(joined.end(), out.begin(), out.end());
  }
  // Must stop the test on a mismatch, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(joined.size(), reference.size());
  EXPECT_NEAR(static_cast<double>(joined.size()), 240.0 * blocks, 1.0);
  for (size_t i = 0; i < joined.size(); ++i) {
    // Output k sits at input position k * 44100 / 24000 on the ramp.
    double expected = static_cast<double>(i) * 44100.0 / 24000.0 / 65536.0;
    ASSERT_NEAR(joined[i], expected, 1e-5) << i;
    ASSERT_NEAR(joined[i], reference[i], 1e-6) << i;
  }
}

// With the 1/24 gain, 0.5 gives 682.6 and truncates to 682, while 30 gives 1.25 and clamps to
// 32767. Infinities clamp like large values, and NaN becomes 0.
TEST(SystemPcmToPcm16, GainClampAndTruncationTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in = {1.0f, -1.0f, 30.0f, -30.0f, 0.0f, 24.0f, nan, inf, -inf, 0.5f};
  std::vector<int16_t> expected = {1365, -1365, 32767, -32767, 0, 32767, 0, 32767, -32767, 682};
  EXPECT_EQ(to_pcm16(in, kSystemPcmGain), expected);
  EXPECT_EQ(kSystemPcmGain, 0.041666668f);
  // 0.99999 * 32767 is about 32766.67, so rounding to nearest would give 32767 and fail here.
  EXPECT_EQ(to_pcm16(std::vector<float>{0.99999f, -0.99999f}, 1.0f), (std::vector<int16_t>{32766, -32766}));
  EXPECT_TRUE(to_pcm16({}, kSystemPcmGain).empty());
}

TEST(SystemPcmChunk, LittleEndianWithoutHeader) {
  auto bytes = serialize_chunk(std::vector<int16_t>{1, -1, 0x1234, -32767});
  // The explicit length is needed because the literal contains a zero byte, where a plain C string
  // would end. -32767 is 0x8001, stored as 01 80.
  EXPECT_EQ(bytes, std::string("\x01\x00\xFF\xFF\x34\x12\x01\x80", 8));
  EXPECT_TRUE(serialize_chunk({}).empty());
}

TEST(SystemPcmStats, SnapshotRoundsAndResets) {
  PcmStats stats;
  stats.packets = 498;
  stats.silent_packets = 3;
  stats.empty_polls = 12;
  // The NaN leaves the peak at 0.0989 but still counts as the third sample.
  stats.add_raw_levels(std::vector<float>{0.0989f, -0.05f, std::numeric_limits<float>::quiet_NaN()});
  // Set after add_raw_levels, so this value replaces the accumulated sum while raw_count stays 3.
  stats.raw_sum_squares = 0.5;  // rms over 3 samples: sqrt(1/6) = 0.408248...
  stats.add_sent(std::vector<int16_t>{100, -135, 20});
  auto status = stats.take_stats_status();
  // nlohmann::json sorts object keys by default, so the text is in alphabetical order, not the
  // order of insertion. outPeak is 135 / 32767, rounded to 0.00412.
  EXPECT_EQ(status.dump(),
            R"({"chunksDropped":0,"discontinuities":0,"emptyPolls":12,"event":"stats","framesSent":3,)"
            R"("outPeak":0.00412,"packets":498,"rawPeak":0.0989,"rawRms":0.40825,"silentPackets":3})");
  EXPECT_EQ(stats.packets, 0u);
  EXPECT_EQ(stats.raw_count, 0u);
  EXPECT_EQ(stats.out_peak, 0);

  // A second snapshot straight after the first covers the case of no samples, where the rms has no
  // count to divide by.
  auto empty = stats.take_stats_status();
  EXPECT_EQ(empty["rawRms"], 0.0);
  EXPECT_EQ(empty["rawPeak"], 0.0);
  EXPECT_EQ(empty["outPeak"], 0.0);

  // The magnitude 32767 over the divisor 32767 gives exactly 1.0, so a negative full-scale sample
  // reports a full peak.
  stats.add_sent(std::vector<int16_t>{-32767});
  EXPECT_EQ(stats.take_stats_status()["outPeak"], 1.0);
  stats.raw_peak = 0.123455f;  // rounds half away from zero in double precision
  // The float is not exactly 0.123455, so the expected value is computed from the same float
  // instead of written as a decimal.
  EXPECT_EQ(stats.take_stats_status()["rawPeak"], std::round(static_cast<double>(0.123455f) * 100000.0) / 100000.0);
}

}  // namespace
}  // namespace zonte
