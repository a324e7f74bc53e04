#pragma once
// A capture with the program's own windows out of the way: the side panel is hidden and the
// main window minimised where they are on screen, the capture runs, and what was moved comes
// back (the main window first, then the panel, unless the panel was dismissed meanwhile).
// Every window query or change is one step on the UI thread; the flow only awaits them.

#include "apps/capture/screenshot/slot.h"
#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>

namespace zonte::screenshot {

struct MainWindowState {
  bool visible = false;
  bool minimized = false;
  bool present = false;
  bool focused = false;
};

// The window steps of one capture. Guarded steps act only while panel_generation still holds
// `snapshot` and answer whether they acted; no answer counts as false (or all-false).
class AsideSteps {
 public:
  virtual ~AsideSteps() = default;
  virtual boost::asio::awaitable<bool> panel_visible() = 0;
  virtual boost::asio::awaitable<MainWindowState> main_state() = 0;
  virtual boost::asio::awaitable<bool> hide_panel(std::uint64_t snapshot) = 0;
  virtual boost::asio::awaitable<bool> minimize_main(std::uint64_t snapshot) = 0;
  virtual boost::asio::awaitable<bool> minimize_main_inactive(std::uint64_t snapshot) = 0;
  virtual boost::asio::awaitable<bool> show_main_inactive(std::uint64_t snapshot) = 0;
  virtual boost::asio::awaitable<void> restore_main() = 0;
  virtual boost::asio::awaitable<bool> show_panel(std::uint64_t snapshot) = 0;
};

// The steps as UI-thread tasks of the shell's window operations.
class UiAsideSteps final : public AsideSteps {
 public:
  explicit UiAsideSteps(App& app) : app_(app) {}
  boost::asio::awaitable<bool> panel_visible() override;
  boost::asio::awaitable<MainWindowState> main_state() override;
  boost::asio::awaitable<bool> hide_panel(std::uint64_t snapshot) override;
  boost::asio::awaitable<bool> minimize_main(std::uint64_t snapshot) override;
  boost::asio::awaitable<bool> minimize_main_inactive(std::uint64_t snapshot) override;
  boost::asio::awaitable<bool> show_main_inactive(std::uint64_t snapshot) override;
  boost::asio::awaitable<void> restore_main() override;
  boost::asio::awaitable<bool> show_panel(std::uint64_t snapshot) override;

 private:
  App& app_;
};

using PreparedCapture = std::function<boost::asio::awaitable<ScreenshotOutcome>()>;

// Runs `capture` once between the aside and the restore phase and returns its outcome
// unchanged; a fault of the capture is raised again only after the windows are back.
boost::asio::awaitable<ScreenshotOutcome> capture_aside(AsideSteps& steps,
                                                        const std::atomic<std::uint64_t>& panel_generation,
                                                        PreparedCapture capture,
                                                        std::chrono::milliseconds settle = std::chrono::milliseconds(200));

}  // namespace zonte::screenshot
