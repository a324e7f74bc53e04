#pragma once
// What the screenshot layers share: the origin of a request, the capture slot that lets one
// capture run at a time (a second request cancels it), the captured picture, the outcome of a
// request and the command's answer built from it.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zonte::screenshot {

enum class ScreenshotOrigin { panel, main, shortcut };
// Exactly "panel", "main" or "shortcut"; nothing for any other text.
std::optional<ScreenshotOrigin> parse_origin(std::string_view text);

// The cancel-requested flag of one capture. Setting it is final; the capture looks at it at
// every poll of its tool (and right after the picture is read), so a cancel that came before the
// capture began waiting is seen too.
class CancelSignal {
 public:
  void set() { value_.store(true); }
  bool is_set() const { return value_.load(); }

 private:
  std::atomic<bool> value_{false};
};

struct CaptureSlot {
  std::mutex mutex;
  std::shared_ptr<CancelSignal> running;  // empty: no capture runs
};

struct ScreenshotState {
  std::shared_ptr<CaptureSlot> slot = std::make_shared<CaptureSlot>();
  // Raised by panel_hide; window steps of a running capture act only while it is unchanged.
  std::atomic<std::uint64_t> panel_generation{0};
};

// Held by the running capture. Releasing empties the slot; a guard dropped without release (a
// fault passing through) releases on the way.
class SlotGuard {
 public:
  SlotGuard(std::shared_ptr<CancelSignal> signal, std::shared_ptr<CaptureSlot> slot)
      : signal_(std::move(signal)), slot_(std::move(slot)) {}
  SlotGuard(SlotGuard&& other) noexcept = default;
  SlotGuard& operator=(SlotGuard&&) = delete;
  SlotGuard(const SlotGuard&) = delete;
  ~SlotGuard() { release(); }

  const CancelSignal& signal() const { return *signal_; }
  void release();

 private:
  std::shared_ptr<CancelSignal> signal_;
  std::shared_ptr<CaptureSlot> slot_;
};

std::optional<SlotGuard> slot_claim(ScreenshotState& state);
void slot_cancel_running(ScreenshotState& state);
void slot_release(SlotGuard guard);

// Pixels as red, green, blue, alpha bytes, rows top first without gaps.
struct RgbaImage {
  std::string pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether a picture counts: at least 1 x 1, fewer than 2^62 pixels, width x height x 4 bytes.
bool image_counts(const RgbaImage& image);

enum class OutcomeWord { cancelled, denied, unavailable, no_image, timeout };
std::string_view outcome_text(OutcomeWord word);

using ScreenshotOutcome = std::variant<RgbaImage, OutcomeWord>;

// A picture goes back as raw bytes ("RGBA", width and height as 32-bit little-endian, the
// pixels); a word as the JSON reply {"outcome": word}.
using ScreenshotAnswer = std::variant<std::string, nlohmann::json>;
ScreenshotAnswer screenshot_answer(const ScreenshotOutcome& outcome);

}  // namespace zonte::screenshot
