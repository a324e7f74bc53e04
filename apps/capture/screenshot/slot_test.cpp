/*
 * Checks the capture slot, the answer built from an outcome, the picture test and the PNG decoder.
 * The slot tests walk one ScreenshotState through claim, cancel and release, so each expectation
 * depends on the calls before it. The picture tests compare bytes: pattern() makes known pixels,
 * which go straight into an answer or through encode_png and back through the decoder.
 */
#include "apps/capture/screenshot/png.h"
#include "apps/capture/screenshot/slot.h"
#include "apps/capture/screenshot/testing_png.h"

#include <gtest/gtest.h>

namespace zonte::screenshot {
namespace {

TEST(ScreenshotSlot, OneCaptureAtATimeAndASecondRequestCancelsIt) {
  ScreenshotState state;
  auto first = slot_claim(state);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->signal().is_set());
  EXPECT_FALSE(slot_claim(state));
  slot_cancel_running(state);
  EXPECT_TRUE(first->signal().is_set());
  // A third request while the first winds down: still busy, nothing new starts.
  EXPECT_FALSE(slot_claim(state));
  slot_cancel_running(state);
  EXPECT_TRUE(first->signal().is_set());
  // slot_release takes the guard by value, so it is moved out. `first` still holds a guard, but an
  // emptied one whose signal() must not be called again.
  slot_release(std::move(*first));
  auto next = slot_claim(state);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->signal().is_set());
  // Nothing to cancel once it is released.
  next.reset();
  slot_cancel_running(state);
  EXPECT_TRUE(slot_claim(state));
}

TEST(ScreenshotSlot, AGuardDroppedByAFaultFreesTheSlot) {
  ScreenshotState state;
  try {
    auto guard = slot_claim(state);
    ASSERT_TRUE(guard);
    // Thrown while `guard` is in scope, so only its destructor can empty the slot.
    throw std::runtime_error("capture failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(slot_claim(state));
}

TEST(ScreenshotAnswer, PictureAsRawBodyWordAsJson) {
  RgbaImage one{std::string("\x01\x02\x03\x04", 4), 1, 1};
  auto body = std::get<std::string>(screenshot_answer(one));
  // The length 16 is given because the literal holds zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(body, std::string("RGBA\x01\0\0\0\x01\0\0\0\x01\x02\x03\x04", 16));
  RgbaImage wide = test_png::pattern(300, 2);
  body = std::get<std::string>(screenshot_answer(wide));
  ASSERT_EQ(body.size(), 12u + 300 * 2 * 4);
  // 300 is 0x012c, so the low byte 2c comes first.
  EXPECT_EQ(body.substr(4, 8), std::string("\x2c\x01\0\0\x02\0\0\0", 8));
  EXPECT_EQ(body.substr(12), wide.pixels);
  const std::vector<std::pair<OutcomeWord, std::string>> words = {
      {OutcomeWord::cancelled, R"({"outcome":"cancelled"})"}, {OutcomeWord::denied, R"({"outcome":"denied"})"},
      {OutcomeWord::unavailable, R"({"outcome":"unavailable"})"}, {OutcomeWord::no_image, R"({"outcome":"noImage"})"},
      {OutcomeWord::timeout, R"({"outcome":"timeout"})"}};
  for (const auto& [word, text] : words) EXPECT_EQ(std::get<nlohmann::json>(screenshot_answer(word)).dump(), text);
}

TEST(ScreenshotAnswer, OnlyWholePicturesCount) {
  EXPECT_TRUE(image_counts(test_png::pattern(3, 2)));
  EXPECT_FALSE(image_counts(RgbaImage{std::string(), 0, 0}));
  EXPECT_FALSE(image_counts(RgbaImage{std::string(4, 'x'), 1, 0}));
  EXPECT_FALSE(image_counts(RgbaImage{std::string(7, 'x'), 1, 2}));
  // In 32-bit arithmetic this product would wrap to 1 pixel, or 4 bytes, and match the buffer.
  EXPECT_FALSE(image_counts(RgbaImage{std::string(4, 'x'), 0xffffffff, 0xffffffff}));
}

TEST(ScreenshotPng, DecodesToTightRgbaRowsTopFirst) {
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{5u, 3u}, std::pair{33u, 17u}}) {
    const RgbaImage image = test_png::pattern(w, h);
    auto decoded = decode_png_rgba(test_png::encode_png(image));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, w);
    EXPECT_EQ(decoded->height, h);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
  const std::string png = test_png::encode_png(test_png::pattern(4, 4));
  EXPECT_FALSE(decode_png_rgba(""));
  EXPECT_FALSE(decode_png_rgba("not a png at all"));
  EXPECT_FALSE(decode_png_rgba(png.substr(0, png.size() / 2)));
}

}  // namespace
}  // namespace zonte::screenshot
