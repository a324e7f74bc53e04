#include "platform/core/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace zonte {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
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

std::string random_hex(std::size_t bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(device()) & 0xffu;
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string with_random_part(const std::string& name) {
  constexpr std::string_view suffix = ".tmp";
  const std::string part = "." + random_hex(8);
  if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size()) + part + std::string(suffix);
  return name + part;
}

}  // namespace

std::string hidden_temp_name(std::string_view file_name) {
  return "." + std::string(file_name) + ".tmp";
}

std::expected<void, AtomicWriteError> atomic_write(const fs::path& target, std::string_view content,
                                                   const AtomicWriteOptions& options) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string temp_name = options.temp_name.empty() ? target.filename().string() + ".tmp" : options.temp_name;
  fs::path temp = folder / temp_name;
  auto fail = [&](WriteStep step, int code) {
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{step, IoError{code}});
  };

  Fd fd;
  if (options.unique_temp) {
    for (int attempt = 0; attempt < 8 && fd.get() < 0; ++attempt) {
      temp = folder / with_random_part(temp_name);
      fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode));
      if (fd.get() < 0 && errno != EEXIST) break;
    }
  } else {
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode));
  }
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
  // Files a meeting folder or a page can name are input: a link at the name (to /dev/zero, to a
  // key elsewhere) is refused, and a FIFO that nobody writes never blocks the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(IoError{errno});
  return read_open_file(fd.get(), max_bytes);
}

std::expected<std::string, IoError> read_open_file(int fd, size_t max_bytes) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError{errno});
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError{EISDIR});
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{EINVAL});
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return std::unexpected(IoError{EFBIG});
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{errno});
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<size_t>(n) > max_bytes) return std::unexpected(IoError{EFBIG});
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace zonte
