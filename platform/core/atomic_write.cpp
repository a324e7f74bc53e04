#include "platform/core/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zonte {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::expected<void, IoError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{errno});
    }
    if (n == 0) return std::unexpected(IoError{0});
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::string hidden_temp_name(std::string_view file_name) {
  return "." + std::string(file_name) + ".tmp";
}

std::expected<void, AtomicWriteError> atomic_write(const fs::path& target, std::string_view content,
                                                   const AtomicWriteOptions& options) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp = folder / (options.temp_name.empty() ? target.filename().string() + ".tmp"
                                                      : options.temp_name);
  auto fail = [&](WriteStep step, int code) {
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{step, IoError{code}});
  };

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode));
  if (fd.get() < 0) {
    // Never remove what we could not open: it may be someone else's file.
    return std::unexpected(AtomicWriteError{WriteStep::open, IoError{errno}});
  }
  // A leftover temp file from a crash keeps its old mode; the content must not inherit it.
  if (::fchmod(fd.get(), options.mode) != 0) return fail(WriteStep::open, errno);
  if (auto written = write_all(fd.get(), content); !written) {
    return fail(WriteStep::write, written.error().code);
  }
  if (::fsync(fd.get()) != 0) return fail(WriteStep::flush, errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(WriteStep::rename, errno);
  fd.close();
  // The rename is done and the data is on disk; flushing the folder makes the new name durable.
  // Some file systems refuse fsync on a folder; the write itself has succeeded by then.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<std::string, IoError> read_whole_file(const fs::path& path, size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(IoError{errno});
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError{errno});
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError{EISDIR});
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{EINVAL});
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return std::unexpected(IoError{EFBIG});
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{errno});
    }
    if (n == 0) break;
    if (content.size() + static_cast<size_t>(n) > max_bytes) return std::unexpected(IoError{EFBIG});
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace zonte
