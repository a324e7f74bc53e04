/*
 * Lets one capture run at a time and packs its result for the page. A claim stores a new cancel
 * signal in the shared slot under the mutex; while it is there, further claims fail and a cancel
 * can set it. Releasing the guard empties the slot again.
 */
#include "apps/capture/screenshot/slot.h"

namespace zonte::screenshot {

std::optional<ScreenshotOrigin> parse_origin(std::string_view text) {
  if (text == "panel") return ScreenshotOrigin::panel;
  if (text == "main") return ScreenshotOrigin::main;
  if (text == "shortcut") return ScreenshotOrigin::shortcut;
  return std::nullopt;
}

void SlotGuard::release() {
  // A second release finds no slot and does nothing, so it cannot clear a later capture's signal.
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    slot_->running.reset();
  }
  // Comes after the lock's scope, since dropping the slot may destroy the mutex.
  slot_.reset();
  signal_.reset();
}

std::optional<SlotGuard> slot_claim(ScreenshotState& state) {
  std::lock_guard lock(state.slot->mutex);
  if (state.slot->running) return std::nullopt;
  auto signal = std::make_shared<CancelSignal>();
  state.slot->running = signal;
  return SlotGuard(std::move(signal), state.slot);
}

void slot_cancel_running(ScreenshotState& state) {
  std::lock_guard lock(state.slot->mutex);
  if (state.slot->running) state.slot->running->set();
}

void slot_release(SlotGuard guard) { guard.release(); }

bool image_counts(const RgbaImage& image) {
  if (image.width < 1 || image.height < 1) return false;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // Keeps pixels * 4 within 64 bits: 2^62 pixels would wrap to 0 and match an empty buffer.
  if (pixels >= (std::uint64_t{1} << 62)) return false;
  return image.pixels.size() == pixels * 4;
}

std::string_view outcome_text(OutcomeWord word) {
  switch (word) {
    case OutcomeWord::cancelled: return "cancelled";
    case OutcomeWord::denied: return "denied";
    case OutcomeWord::unavailable: return "unavailable";
    case OutcomeWord::no_image: return "noImage";
    case OutcomeWord::timeout: return "timeout";
  }
  return "unavailable";
}

namespace {
void put_le32(std::string& out, std::uint32_t value) {
  // Lowest byte first, whatever the machine's byte order: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
}  // namespace

ScreenshotAnswer screenshot_answer(const ScreenshotOutcome& outcome) {
  if (const auto* word = std::get_if<OutcomeWord>(&outcome)) {
    return nlohmann::json{{"outcome", std::string(outcome_text(*word))}};
  }
  const RgbaImage& image = std::get<RgbaImage>(outcome);
  std::string body;
  body.reserve(12 + image.pixels.size());
  body.append("RGBA");
  put_le32(body, image.width);
  put_le32(body, image.height);
  body.append(image.pixels);
  return body;
}

}  // namespace zonte::screenshot
