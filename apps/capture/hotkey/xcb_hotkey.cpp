#include "apps/capture/hotkey/xcb_hotkey.h"

#include "platform/core/named_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
// xkb.h names a struct member `explicit`, a C++ keyword; it is renamed for this include only.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <vector>

namespace zonte::hotkey {

namespace {

// Num Lock sits on Mod2 on every common layout.
constexpr std::uint16_t kNumLockMask = XCB_MOD_MASK_2;

enum class Report { none, registered, failed };

// What the hotkey thread and the thread that started or stops it share.
struct Handshake {
  std::mutex mutex;
  std::condition_variable changed;
  Report report = Report::none;
  bool starter_gone = false;  // the starter stopped waiting: a late report cannot be delivered
  bool exited = false;
  int quit_fd = -1;           // eventfd: written once to end the loop

  ~Handshake() {
    if (quit_fd >= 0) ::close(quit_fd);
  }
  // False when nobody waits for the report any more.
  bool deliver(Report value) {
    std::lock_guard lock(mutex);
    if (starter_gone) return false;
    report = value;
    changed.notify_all();
    return true;
  }
  void mark_exited() {
    std::lock_guard lock(mutex);
    exited = true;
    changed.notify_all();
  }
};

std::vector<xcb_keycode_t> keycodes_for(xcb_connection_t* conn, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const xcb_keycode_t first = setup->min_keycode;
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  std::vector<xcb_keycode_t> out;
  xcb_get_keyboard_mapping_reply_t* reply =
      xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, first, count), nullptr);
  if (reply == nullptr) return out;
  const auto length = static_cast<std::size_t>(std::max(0, xcb_get_keyboard_mapping_keysyms_length(reply)));
  out = keycodes_with_keysym(first, reply->keysyms_per_keycode,
                             std::span<const std::uint32_t>(xcb_get_keyboard_mapping_keysyms(reply), length), keysym);
  free(reply);
  return out;
}

std::uint16_t binding_mask(const HotkeyBinding& binding) {
  std::uint16_t mask = 0;
  if (binding.control) mask |= XCB_MOD_MASK_CONTROL;
  if (binding.shift) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

const std::uint16_t kExtraMasks[] = {0, XCB_MOD_MASK_LOCK, kNumLockMask, XCB_MOD_MASK_LOCK | kNumLockMask};

void ungrab(xcb_connection_t* conn, xcb_window_t root, const std::vector<xcb_keycode_t>& codes, std::uint16_t mask) {
  for (xcb_keycode_t code : codes) {
    for (std::uint16_t extra : kExtraMasks) xcb_ungrab_key(conn, code, root, static_cast<std::uint16_t>(mask | extra));
  }
  // A round trip: the server has released the key before we report the stop, so whoever grabs
  // it next is not refused.
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

// Grabs every variant; any refusal (another client holds one of them) undoes the others.
bool grab(xcb_connection_t* conn, xcb_window_t root, const std::vector<xcb_keycode_t>& codes, std::uint16_t mask) {
  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_keycode_t code : codes) {
    for (std::uint16_t extra : kExtraMasks) {
      cookies.push_back(xcb_grab_key_checked(conn, 1, root, static_cast<std::uint16_t>(mask | extra), code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  }
  bool all = !cookies.empty();
  for (xcb_void_cookie_t cookie : cookies) {
    // BadAccess (another client holds the combination) or any other error: refused.
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
      all = false;
      free(error);
    }
  }
  if (!all) ungrab(conn, root, codes, mask);
  return all;
}

// Held keys repeat as presses without releases, so the latch below sees one press per hold.
void detectable_auto_repeat(xcb_connection_t* conn) {
  free(xcb_xkb_use_extension_reply(conn, xcb_xkb_use_extension(conn, 1, 0), nullptr));
  free(xcb_xkb_per_client_flags_reply(
      conn,
      xcb_xkb_per_client_flags(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
      nullptr));
}

void hotkey_loop(const std::optional<std::string>& display, const HotkeyBinding& binding,
                 const HotkeyCallback& callback, Handshake& handshake) {
  xcb_connection_t* conn = xcb_connect(display ? display->c_str() : nullptr, nullptr);
  struct Close {
    xcb_connection_t* conn;
    ~Close() { xcb_disconnect(conn); }
  } close{conn};
  if (xcb_connection_has_error(conn) != 0) {
    handshake.deliver(Report::failed);
    return;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const std::vector<xcb_keycode_t> codes = keycodes_for(conn, binding.keysym);
  const std::uint16_t mask = binding_mask(binding);
  if (screen == nullptr || codes.empty()) {
    handshake.deliver(Report::failed);
    return;
  }
  const xcb_window_t root = screen->root;
  detectable_auto_repeat(conn);
  if (!grab(conn, root, codes, mask)) {
    handshake.deliver(Report::failed);
    return;
  }
  if (!handshake.deliver(Report::registered)) {
    ungrab(conn, root, codes, mask);
    return;
  }

  bool held = false;
  pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {handshake.quit_fd, POLLIN, 0}};
  while (true) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        const bool ours = std::find(codes.begin(), codes.end(), press->detail) != codes.end();
        if (ours && !held) {
          held = true;
          try {
            callback();
          } catch (...) {
            // A failing press is lost; the hotkey stays.
          }
        }
      } else if (type == XCB_KEY_RELEASE) {
        auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
        if (std::find(codes.begin(), codes.end(), release->detail) != codes.end()) held = false;
      }
      free(event);
    }
    if (xcb_connection_has_error(conn) != 0) break;
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && (fds[0].revents & POLLIN) == 0) break;
  }
  if (xcb_connection_has_error(conn) == 0) ungrab(conn, root, codes, mask);
}

class XcbHotkeyThread final : public HotkeyThread {
 public:
  XcbHotkeyThread(std::shared_ptr<Handshake> handshake, NamedThread thread, std::chrono::milliseconds stop_wait)
      : handshake_(std::move(handshake)), thread_(std::move(thread)), stop_wait_(stop_wait) {}
  ~XcbHotkeyThread() override {
    // Dropped without stop: the thread is let go, never joined here.
    if (thread_.joinable()) thread_.detach();
  }

  void stop() override {
    const std::uint64_t one = 1;
    (void)!::write(handshake_->quit_fd, &one, sizeof one);
    std::unique_lock lock(handshake_->mutex);
    const bool ended = handshake_->changed.wait_for(lock, stop_wait_, [&] { return handshake_->exited; });
    lock.unlock();
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

 private:
  std::shared_ptr<Handshake> handshake_;
  NamedThread thread_;
  std::chrono::milliseconds stop_wait_;
};

}  // namespace

std::vector<std::uint8_t> keycodes_with_keysym(std::uint8_t first, int per_keycode,
                                               std::span<const std::uint32_t> keysyms, std::uint32_t keysym) {
  if (per_keycode <= 0) return {};
  const auto per = static_cast<std::size_t>(per_keycode);
  const std::size_t keys = std::min(keysyms.size() / per, std::size_t{256} - first);
  // Columns 0-1 are the first group's own two levels; from column 4 on come higher levels, of the
  // second group where the first has only two. A "2" up there (the C key of "us,lt(lekp)") marks
  // the digit's key only when no key has it at levels 1-2.
  auto keys_where = [&](auto column_counts) {
    std::vector<std::uint8_t> out;
    for (std::size_t key = 0; key < keys; ++key) {
      for (std::size_t column = 0; column < per; ++column) {
        if (column_counts(column) && keysyms[key * per + column] == keysym) {
          out.push_back(static_cast<std::uint8_t>(first + key));
          break;
        }
      }
    }
    return out;
  };
  auto out = keys_where([](std::size_t column) { return column < 2; });
  if (out.empty()) out = keys_where([](std::size_t column) { return column >= 4; });
  return out;
}

std::unique_ptr<HotkeyThread> XcbHotkeyBackend::start(const HotkeyBinding& binding, HotkeyCallback callback) {
  auto handshake = std::make_shared<Handshake>();
  handshake->quit_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (handshake->quit_fd < 0) return nullptr;
  auto thread = NamedThread::start(
      "zonte-hotkey", [handshake, display = options_.display, binding, callback = std::move(callback)] {
        try {
          hotkey_loop(display, binding, callback, *handshake);
        } catch (...) {
          // Ends like a thread that faulted: the starter sees no report, the stopper the exit.
        }
        handshake->mark_exited();
      });
  if (!thread) return nullptr;

  std::unique_lock lock(handshake->mutex);
  handshake->changed.wait_for(lock, options_.register_wait,
                              [&] { return handshake->report != Report::none || handshake->exited; });
  const Report report = handshake->report;
  if (report == Report::none && !handshake->exited) {
    // No report in time: a late one finds nobody and the thread ungrabs and ends by itself.
    handshake->starter_gone = true;
    lock.unlock();
    thread->detach();
    return nullptr;
  }
  lock.unlock();
  if (report != Report::registered) {
    thread->join();
    return nullptr;
  }
  return std::make_unique<XcbHotkeyThread>(std::move(handshake), std::move(*thread), options_.stop_wait);
}

}  // namespace zonte::hotkey
