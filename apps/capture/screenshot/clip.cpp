#include "apps/capture/screenshot/clip.h"

#include "apps/capture/screenshot/png.h"
#include "platform/core/atomic_write.h"
#include "platform/core/child_process.h"
#include "platform/core/folders.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdlib>

namespace zonte::screenshot {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

namespace {

// Stderr is kept only to find the cancel text; a tool that writes more is cut here.
constexpr size_t kMaxToolErrorBytes = 64 * 1024;

std::string random_name() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "capture-" + std::to_string(::getpid()) + ".png";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "capture-";
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name + ".png";
}

// A new empty file only we can read, so the tool writes into a file that is already private.
bool create_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void drain(int fd, std::string& into) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    if (into.size() < kMaxToolErrorBytes) into.append(buffer, static_cast<size_t>(n));
  }
}

awaitable<void> sleep_for(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(use_awaitable);
}

// Kills the tool and waits (briefly, without blocking a thread) until it has really ended, so
// that nothing writes the capture's file after we delete it.
awaitable<void> kill_and_reap(ChildProcess& child) {
  (void)child.kill();
  for (int i = 0; i < 200; ++i) {
    auto ended = child.try_wait();
    if (!ended || ended->has_value()) co_return;
    co_await sleep_for(std::chrono::milliseconds(10));
  }
}

awaitable<ToolEnd> run_tool(ChildProcess& child, const CancelSignal& cancel, const CaptureTool& tool) {
  std::optional<UniqueFd> errors = child.take_stderr();
  if (errors) ::fcntl(errors->get(), F_SETFL, ::fcntl(errors->get(), F_GETFL) | O_NONBLOCK);
  std::string error_text;
  const auto deadline = std::chrono::steady_clock::now() + tool.limit;
  while (true) {
    if (cancel.is_set()) {
      co_await kill_and_reap(child);
      co_return ToolEnd::stopped;
    }
    if (errors) drain(errors->get(), error_text);
    auto ended = child.try_wait();
    if (!ended) {
      co_await kill_and_reap(child);
      co_return ToolEnd::failed;
    }
    if (ended->has_value()) {
      if (errors) drain(errors->get(), error_text);
      if (**ended == 0) co_return ToolEnd::wrote;
      co_return error_text.find(kToolCancelled) != std::string::npos ? ToolEnd::cancelled : ToolEnd::failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      co_await kill_and_reap(child);
      co_return ToolEnd::timed_out;
    }
    co_await sleep_for(tool.poll);
  }
}

// Reads and decodes the file on the blocking pool, then comes back to the runtime.
awaitable<std::optional<RgbaImage>> read_picture(App& app, std::filesystem::path file) {
  auto home = co_await asio::this_coro::executor;
  co_await asio::post(app.blocking(), use_awaitable);
  std::optional<RgbaImage> picture;
  try {
    auto bytes = read_whole_file(file, static_cast<size_t>(kMaxPictureBytes));
    if (bytes) picture = decode_png_rgba(*bytes);
  } catch (const std::bad_alloc&) {
    picture.reset();
  }
  co_await asio::post(home, use_awaitable);
  co_return picture;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty() || folder.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

CaptureTool default_capture_tool() {
  CaptureTool tool;
  tool.program = find_program("maim").value_or(std::filesystem::path());
  tool.args = {"--select", "--format=png", "--hidecursor"};
  return tool;
}

std::optional<std::filesystem::path> scratch_folder(const App& app) {
  auto folder = app_data_folder(app);
  if (!folder) return std::nullopt;
  return *folder / kScratchFolder;
}

awaitable<ScreenshotOutcome> capture_screen_clip(App& app, const SlotGuard& guard, CaptureTool tool,
                                                 std::filesystem::path scratch) {
  const CancelSignal& cancel = guard.signal();
  if (cancel.is_set()) co_return OutcomeWord::cancelled;
  if (tool.program.empty() || scratch.empty()) co_return OutcomeWord::unavailable;
  if (!create_private_folder(scratch)) co_return OutcomeWord::unavailable;
  const std::filesystem::path file = scratch / random_name();
  if (!create_private_file(file)) co_return OutcomeWord::unavailable;
  // Whatever happens below, the file goes.
  struct RemoveFile {
    std::filesystem::path path;
    ~RemoveFile() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove_file{file};

  std::vector<std::string> args = tool.args;
  args.push_back(file.string());
  auto child = ChildProcess::spawn(tool.program, args);
  if (!child) co_return OutcomeWord::unavailable;
  // The tool's own input and output are not used; closing them now keeps it from waiting on us.
  (void)child->take_stdin();
  (void)child->take_stdout();

  const ToolEnd end = co_await run_tool(*child, cancel, tool);
  switch (end) {
    case ToolEnd::stopped: co_return OutcomeWord::cancelled;
    case ToolEnd::cancelled: co_return OutcomeWord::cancelled;
    case ToolEnd::failed: co_return OutcomeWord::unavailable;
    case ToolEnd::timed_out: co_return OutcomeWord::timeout;
    case ToolEnd::wrote: break;
  }
  std::optional<RgbaImage> picture = co_await read_picture(app, file);
  // A cancel that came while the picture was read still wins: the capture was told to stop.
  if (cancel.is_set()) co_return OutcomeWord::cancelled;
  if (!picture || !image_counts(*picture)) co_return OutcomeWord::no_image;
  co_return std::move(*picture);
}

void remove_dir_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  for (const auto& entry : it) {
    std::error_code ignored;
    // A link counts as a file to delete (the link itself); folders stay.
    if (entry.is_symlink(ignored) || entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

void clear_screenshot_tmp(App& app) {
  if (auto folder = scratch_folder(app)) remove_dir_files(*folder);
}

}  // namespace zonte::screenshot
