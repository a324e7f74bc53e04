#include "apps/capture/hotkey/hotkey.h"
#include "apps/capture/hotkey/xcb_hotkey.h"

#include "apps/capture/screenshot/clip.h"
#include "platform/core/child_process.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

namespace zonte::hotkey {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class FakeThread final : public HotkeyThread {
 public:
  explicit FakeThread(int& stops) : stops_(stops) {}
  void stop() override { ++stops_; }

 private:
  int& stops_;
};

class FakeBackend final : public HotkeyBackend {
 public:
  bool grant = true;
  int starts = 0;
  int stops = 0;
  std::unique_ptr<HotkeyThread> start(const HotkeyBinding&, HotkeyCallback) override {
    ++starts;
    if (!grant) return nullptr;
    return std::make_unique<FakeThread>(stops);
  }
};

TEST(Hotkey, RegisterOnceRefuseRetryUnregister) {
  HotkeyState state;
  FakeBackend backend;
  const json registered{{"state", "registered"}, {"key", "Ctrl+Shift+2"}};
  const json refused{{"state", "refused"}, {"key", "Ctrl+Shift+2"}};
  EXPECT_EQ(register_hotkey(state, nullptr, {}, [] {}), (json{{"state", "unsupported"}}));
  EXPECT_EQ(backend.starts, 0);
  EXPECT_FALSE(unregister_hotkey(state));

  backend.grant = false;
  EXPECT_EQ(register_hotkey(state, &backend, {}, [] {}), refused);
  EXPECT_FALSE(state.running);
  backend.grant = true;
  EXPECT_EQ(register_hotkey(state, &backend, {}, [] {}), registered);
  EXPECT_EQ(register_hotkey(state, &backend, {}, [] {}), registered);
  EXPECT_EQ(backend.starts, 2);
  EXPECT_TRUE(unregister_hotkey(state));
  EXPECT_EQ(backend.stops, 1);
  EXPECT_FALSE(unregister_hotkey(state));
  EXPECT_EQ(register_hotkey(state, &backend, {}, [] {}), registered);
  EXPECT_EQ(backend.starts, 3);
}

TEST(Hotkey, ThePressGoesToTheMainWindow) {
  FakeApp app;
  emit_hotkey_screenshot(app)();
  auto sent = app.emits_named("hotkey:screenshot");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].payload.is_null());
  EXPECT_EQ(sent[0].target.window, std::optional<std::string>("main"));
}

// A private X server for the real grabs, found by its own display number.
class Xvfb {
 public:
  Xvfb() {
    auto program = screenshot::find_program("Xvfb");
    if (!program) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -noreset: an X server resets when its last client leaves, and a client connecting during the
    // reset (a test's next grab right after the previous one was stopped) could be dropped.
    auto child = ChildProcess::spawn(*program, {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset",
                                                "-screen", "0", "640x480x24"});
    // The write end must reach the server: it is not close-on-exec, so spawn passes it on.
    ::close(fds[1]);
    if (!child) {
      ::close(fds[0]);
      return;
    }
    child_.emplace(std::move(*child));
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (child_) {
      (void)child_->kill();
      for (int i = 0; i < 200; ++i) {
        auto ended = child_->try_wait();
        if (!ended || ended->has_value()) break;
        std::this_thread::sleep_for(10ms);
      }
    }
  }
  const std::string& display() const { return display_; }

  // Runs xdotool against this server and waits for it.
  bool xdotool(std::vector<std::string> args) const { return run("xdotool", std::move(args)); }

  // Runs an X client program against this server and waits for it; true when it exited with 0.
  bool run(std::string_view program, std::vector<std::string> args) const {
    auto env = screenshot::find_program("env");
    auto tool = screenshot::find_program(program);
    if (!env || !tool) return false;
    args.insert(args.begin(), {"DISPLAY=" + display_, tool->string()});
    auto child = ChildProcess::spawn(*env, args);
    if (!child) return false;
    for (int i = 0; i < 3000; ++i) {
      auto ended = child->try_wait();
      if (!ended) return false;
      if (ended->has_value()) return **ended == 0;
      std::this_thread::sleep_for(10ms);
    }
    (void)child->kill();
    return false;
  }

 private:
  std::optional<ChildProcess> child_;
  std::string display_;
};

struct Counter {
  std::atomic<int> presses{0};
  HotkeyCallback callback() {
    return [this] { presses.fetch_add(1); };
  }
};

// The count once it has reached `expected` (or after 5 s), plus a pause that would catch extras.
int settle(const Counter& counter, int expected) {
  for (int i = 0; i < 500 && counter.presses.load() < expected; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  return counter.presses.load();
}

TEST(XcbHotkey, OnePressPerStrokeEvenWhenHeldAndNoneAfterStop) {
  Xvfb x;
  if (x.display().empty() || !screenshot::find_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  // A loaded test machine can take longer than the program's 2 s for the handshakes.
  XcbHotkeyBackend backend({.display = x.display(), .register_wait = 10s, .stop_wait = 10s});
  Counter counter;
  auto running = backend.start(HotkeyBinding{}, counter.callback());
  ASSERT_TRUE(running);

  ASSERT_TRUE(x.xdotool({"key", "ctrl+shift+2"}));
  EXPECT_EQ(settle(counter, 1), 1);
  // Held for a second: the server repeats the key, the hotkey still fires once.
  ASSERT_TRUE(x.xdotool({"keydown", "ctrl+shift+2", "sleep", "1", "keyup", "ctrl+shift+2"}));
  EXPECT_EQ(settle(counter, 2), 2);
  // Caps Lock on does not hide the combination; other keys do nothing.
  ASSERT_TRUE(x.xdotool({"key", "Caps_Lock", "key", "ctrl+shift+2", "key", "Caps_Lock"}));
  EXPECT_EQ(settle(counter, 3), 3);
  ASSERT_TRUE(x.xdotool({"key", "ctrl+shift+3", "key", "2", "key", "ctrl+2"}));
  EXPECT_EQ(settle(counter, 3), 3);

  running->stop();
  ASSERT_TRUE(x.xdotool({"key", "ctrl+shift+2"}));
  EXPECT_EQ(settle(counter, 3), 3);
  // Stopped means released: another start takes the key again.
  auto again = backend.start(HotkeyBinding{}, counter.callback());
  ASSERT_TRUE(again);
  ASSERT_TRUE(x.xdotool({"key", "ctrl+shift+2"}));
  EXPECT_EQ(settle(counter, 4), 4);
  again->stop();
}

// With "us,lt(lekp)" the second layout has a "2" on the C key's third level: the hotkey holds the 2
// key only, so another client can still take Ctrl+Shift+C while Ctrl+Shift+2 stays refused to it.
TEST(XcbHotkey, ALetterWithTheDigitHigherUpStaysFree) {
  Xvfb x;
  if (x.display().empty() || !screenshot::find_program("setxkbmap")) GTEST_SKIP() << "needs Xvfb and setxkbmap";
  ASSERT_TRUE(x.run("setxkbmap", {"-layout", "us,lt", "-variant", ",lekp"}));
  XcbHotkeyBackend backend({.display = x.display(), .register_wait = 10s, .stop_wait = 10s});
  Counter counter;
  auto holder = backend.start(HotkeyBinding{}, counter.callback());
  ASSERT_TRUE(holder);
  EXPECT_FALSE(backend.start(HotkeyBinding{}, counter.callback()));
  auto c = backend.start(HotkeyBinding{.label = "Ctrl+Shift+C", .keysym = 0x63}, counter.callback());
  EXPECT_TRUE(c) << "Ctrl+Shift+C is held by the hotkey";
  if (c) c->stop();
  holder->stop();
}

TEST(XcbHotkey, AKeyHeldByAnotherClientIsRefused) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
  // A loaded test machine can take longer than the program's 2 s for the handshakes.
  XcbHotkeyBackend backend({.display = x.display(), .register_wait = 10s, .stop_wait = 10s});
  Counter first, second;
  auto holder = backend.start(HotkeyBinding{}, first.callback());
  ASSERT_TRUE(holder);
  EXPECT_FALSE(backend.start(HotkeyBinding{}, second.callback()));

  HotkeyState state;
  EXPECT_EQ(register_hotkey(state, &backend, {}, second.callback()),
            (json{{"state", "refused"}, {"key", "Ctrl+Shift+2"}}));
  holder->stop();
  EXPECT_EQ(register_hotkey(state, &backend, {}, second.callback()),
            (json{{"state", "registered"}, {"key", "Ctrl+Shift+2"}}));
  EXPECT_TRUE(unregister_hotkey(state));
}

// The "2" key is found on every layout, whichever level the digit sits on, and the keypad's 2 is
// never taken for it. Rows as the X server reports them (xmodmap -pk after setxkbmap): a one-group
// layout as group 1 levels 1-2, the same again for group 2, then group 1 levels 3-4; two groups as
// group 1 levels 1-2, group 2 levels 1-2, then the higher levels. Real keycodes: Escape 9, AE01 10,
// AE02 11, AE03 12, AB03 (the C key) 54, the keypad's 2 88.
TEST(XcbHotkey, TheTwoKeyIsFoundAtAnyLevelOfItsGroup) {
  constexpr std::uint32_t k2 = 0x32, at = 0x40, eacute = 0xe9, ecaron = 0x1ec, tilde = 0x7e, ampersand = 0x26,
                          one = 0x31, three = 0x33, quotedbl = 0x22, numbersign = 0x23, exclam = 0x21, plus = 0x2b,
                          ccaron = 0x1e8, Ccaron = 0x1c8, aogonek = 0x1b1, Aogonek = 0x1a1, backslash = 0x5c,
                          section = 0xa7, c = 0x63, C = 0x43, kp_down = 0xff99, kp_2 = 0xffb2, escape = 0xff1b;
  struct Layout {
    const char* name;
    int per_keycode;
    std::map<std::uint8_t, std::vector<std::uint32_t>> keys;
    std::vector<std::uint8_t> found;
  };
  const std::vector<Layout> layouts = {
      {"us", 6, {{10, {one, exclam, one, exclam, 0, 0}}, {11, {k2, at, k2, at, 0, 0}},
                 {12, {three, numbersign, three, numbersign, 0, 0}}}, {11}},
      {"fr", 6, {{10, {ampersand, one, ampersand, one, 0, 0}}, {11, {eacute, k2, eacute, k2, tilde, 0}},
                 {12, {quotedbl, three, quotedbl, three, numbersign, 0}}}, {11}},
      {"be", 6, {{10, {ampersand, one, ampersand, one, 0, 0}}, {11, {eacute, k2, eacute, k2, at, 0}},
                 {12, {quotedbl, three, quotedbl, three, numbersign, 0}}}, {11}},
      {"cz", 6, {{10, {plus, one, plus, one, exclam, 0}}, {11, {ecaron, k2, ecaron, k2, at, 0}},
                 {12, {0x1b9, three, 0x1b9, three, numbersign, 0}}}, {11}},
      // The digit only on the third level.
      {"lt", 6, {{10, {aogonek, Aogonek, aogonek, Aogonek, one, exclam}},
                 {11, {ccaron, Ccaron, ccaron, Ccaron, k2, at}}}, {11}},
      // Two groups: the third level now follows group 2's first two.
      {"lt,us", 10, {{10, {aogonek, Aogonek, one, exclam, one, exclam, 0, 0, 0, 0}},
                     {11, {ccaron, Ccaron, k2, at, k2, at, 0, 0, 0, 0}}}, {11}},
      // The second group's third level puts a "2" on the C key: Ctrl+Shift+C stays everyone's.
      {"us,lt(lekp)", 10, {{11, {k2, at, backslash, at, section, 0, 0, 0, 0, 0}},
                           {54, {c, C, c, C, k2, 0, 0, 0, 0, 0}}}, {11}},
  };
  for (const Layout& layout : layouts) {
    const auto per = static_cast<std::size_t>(layout.per_keycode);
    std::vector<std::uint32_t> rows((88 - 8 + 1) * per, 0);
    // A row shorter than the mapping's width ends in NoSymbol.
    auto put = [&](std::uint8_t code, const std::vector<std::uint32_t>& row) {
      ASSERT_LE(row.size(), per) << layout.name;
      std::ranges::copy(row, rows.begin() + static_cast<std::ptrdiff_t>((code - 8) * per));
    };
    put(9, {escape, 0, escape, 0});
    put(88, {kp_down, kp_2, kp_down, kp_2});
    for (const auto& [code, row] : layout.keys) put(code, row);
    EXPECT_EQ(keycodes_with_keysym(8, layout.per_keycode, rows, k2), layout.found) << layout.name;
  }
  // A mapping without keysyms per key, or cut short, finds nothing rather than reading past it.
  EXPECT_TRUE(keycodes_with_keysym(8, 0, std::vector<std::uint32_t>{k2}, k2).empty());
  EXPECT_TRUE(keycodes_with_keysym(8, 6, std::vector<std::uint32_t>{0, k2}, k2).empty());
}

TEST(XcbHotkey, NoServerIsRefused) {
  XcbHotkeyBackend backend({.display = ":9876", .register_wait = 2000ms});
  Counter counter;
  EXPECT_FALSE(backend.start(HotkeyBinding{}, counter.callback()));
}

}  // namespace
}  // namespace zonte::hotkey
