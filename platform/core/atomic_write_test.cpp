/*
 * Exercises the atomic write and the capped read on real files in a temporary folder that each
 * fixture test gets fresh. Several tests provoke a failure at a chosen step, then check the error,
 * the target's content and what is left in the folder. Failures that need a process-wide limit or
 * another identity run in a forked child, which reports through its exit code. The last test
 * checks the error texts and needs no folder.
 */
#include "platform/core/atomic_write.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <fstream>
#include <filesystem>
#include <thread>

namespace zonte {
namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_folder("zonte-atomic"); }
  void TearDown() override {
    // DeniedOpenKeepsOldContent takes the write bit off the folder; without it an unprivileged
    // user could not delete the entries.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  // Counts direct children, so 1 after a write means the target stands alone with no temporary
  // file beside it.
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(AtomicWriteTest, WritesPrivateFileAndLeavesNoTemp) {
  fs::path target = dir_ / "ai.json";
  ASSERT_TRUE(atomic_write(target, "{\"v\":1}", {hidden_temp_name("ai.json")}).has_value());
  EXPECT_EQ(read_whole_file(target).value(), "{\"v\":1}");
  ASSERT_TRUE(atomic_write(target, "{}", {hidden_temp_name("ai.json")}).has_value());
  EXPECT_EQ(read_whole_file(target).value(), "{}");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWriteTest, LeftoverTempWithLooseModeDoesNotLeak) {
  fs::path target = dir_ / "secret.bin";
  // atomic_write picks this name by default, so its open finds an existing file and the mode
  // passed to open has no effect; the 0600 below comes from fchmod.
  fs::path leftover = dir_ / "secret.bin.tmp";
  { std::ofstream(leftover) << "old"; }
  ::chmod(leftover.c_str(), 0644);
  ASSERT_TRUE(atomic_write(target, "new").has_value());
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(AtomicWriteTest, FailedRenameRemovesTheTemp) {
  fs::path target = dir_ / "occupied";
  // A file cannot be renamed over a directory, so open, write and flush succeed and the rename is
  // the first step to fail.
  fs::create_directories(target / "child");
  auto failed = atomic_write(target, "new");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().step, WriteStep::rename);
  EXPECT_FALSE(fs::exists(dir_ / "occupied.tmp"));
  EXPECT_TRUE(fs::is_directory(target / "child"));
  // A missing folder is "entity not found".
  auto missing = atomic_write(dir_ / "no" / "file", "x");
  EXPECT_EQ(missing.error().error.class_text(), "entity not found");
}

// Runs `check` in a forked child (so limits and identities it sets stay there); returns its exit code.
int in_child(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  // _exit keeps the child from returning into the test runner and from flushing stdio buffers
  // copied from the parent.
  if (pid == 0) ::_exit(check());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(AtomicWriteTest, FailedWriteKeepsOldContentAndLeavesNoTemp) {
  fs::path target = dir_ / "keep.json";
  ASSERT_TRUE(atomic_write(target, "old").has_value());
  // A file-size limit makes the write itself fail midway (EFBIG), for root as for anyone.
  EXPECT_EQ(in_child([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              // With 10 bytes allowed, the first write stores 10 of the 100 and the next, for the
              // remaining 90, fails with EFBIG. SIGXFSZ has to be ignored, or its default action
              // would kill the child before the error is returned.
              const rlimit limit{10, 10};
              if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
              auto failed = atomic_write(target, std::string(100, 'n'));
              // The result is true on success, so code 1 means the write went through.
              if (failed) return 1;
              if (failed.error().step != WriteStep::write) return 2;
              return failed.error().error.code == EFBIG ? 0 : 3;
            }),
            0);
  EXPECT_EQ(read_whole_file(target).value(), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWriteTest, DeniedOpenKeepsOldContent) {
  fs::path target = dir_ / "keep.json";
  ASSERT_TRUE(atomic_write(target, "old").has_value());
  // Others keep read and search permission, so uid 65534 can still enter the folder and fails on
  // creating the temporary file.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root ignores folder permissions: the denied write runs as the unprivileged uid 65534.
  const bool root = ::geteuid() == 0;
  EXPECT_EQ(in_child([&] {
              // The user id goes last: once uid 0 is given up, the process may no longer change
              // its groups.
              if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                           ::setresuid(65534, 65534, 65534) != 0)) {
                return 90;
              }
              auto failed = atomic_write(target, "new");
              if (failed) return 1;
              if (failed.error().step != WriteStep::open) return 2;
              return failed.error().error.class_text() == "permission denied" ? 0 : 3;
            }),
            0);
  EXPECT_EQ(read_whole_file(target).value(), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWriteTest, ReadersSeeOneWholeVersion) {
  fs::path target = dir_ / "race.json";
  // Different letters and lengths make a mixture or a cut-off copy equal to neither version.
  const std::string a(100000, 'a'), b(50000, 'b');
  ASSERT_TRUE(atomic_write(target, a).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto text = read_whole_file(target);
      // A failed read counts as torn too, because rename replaces the target in one step and its
      // name never goes missing.
      if (!text || (*text != a && *text != b)) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(atomic_write(target, i % 2 ? a : b).has_value());
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(AtomicWriteTest, ReadRefusesWhatIsNotARegularFile) {
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_whole_file(fifo).error().code, EINVAL);
  EXPECT_EQ(read_whole_file(dir_).error().code, EISDIR);
  EXPECT_TRUE(read_whole_file(dir_ / "none").error().not_found());
  ASSERT_TRUE(atomic_write(dir_ / "big", std::string(100, 'x')).has_value());
  EXPECT_EQ(read_whole_file(dir_ / "big", 99).error().code, EFBIG);
  // A link at the name is refused whatever it leads to: a good file, or an endless device.
  fs::create_symlink(dir_ / "big", dir_ / "to-file");
  fs::create_symlink("/dev/zero", dir_ / "to-zero");
  EXPECT_EQ(read_whole_file(dir_ / "to-file").error().code, ELOOP);
  EXPECT_EQ(read_whole_file(dir_ / "to-zero").error().code, ELOOP);
  // Here the name is the device itself, so O_NOFOLLOW lets it open and the file type check refuses
  // it.
  EXPECT_EQ(read_whole_file("/dev/zero").error().code, EINVAL);
}

// The cap holds for the bytes read, not for the size the file reports: a file of the proc file
// system says it has 0 bytes and holds far more. A file of exactly the cap is still whole.
TEST_F(AtomicWriteTest, TheCapHoldsForAFileThatReportsNoSize) {
  struct stat st{};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  // The reported 0 passes the size check; the running total of bytes read then exceeds 64.
  auto capped = read_whole_file("/proc/self/status", 64);
  ASSERT_FALSE(capped.has_value()) << "read " << capped->size() << " bytes past a cap of 64";
  EXPECT_EQ(capped.error().code, EFBIG);
  auto whole = read_whole_file("/proc/self/status");
  ASSERT_TRUE(whole.has_value());
  EXPECT_GT(whole->size(), 64u);
  EXPECT_TRUE(whole->starts_with("Name:")) << *whole;

  ASSERT_TRUE(atomic_write(dir_ / "exact", std::string(100, 'x')).has_value());
  // Both cap checks compare strictly: 100 > 100 is false, so the file is read to its end.
  EXPECT_EQ(read_whole_file(dir_ / "exact", 100).value(), std::string(100, 'x'));
}

TEST(FsErrorText, ClassTexts) {
  // Code 0 is no errno: write_all reports it when write accepts no bytes.
  EXPECT_EQ(IoError{0}.class_text(), "write zero");
  EXPECT_EQ(errno_class_text(EACCES), "permission denied");
  EXPECT_EQ(errno_class_text(ENOENT), "entity not found");
  EXPECT_EQ(errno_class_text(EEXIST), "entity already exists");
  EXPECT_EQ(errno_class_text(ENOSPC), "no storage space");
  EXPECT_EQ(errno_class_text(EROFS), "read-only filesystem or storage medium");
  EXPECT_EQ(errno_class_text(EDQUOT), "quota exceeded");
  EXPECT_EQ(errno_class_text(EINTR), "operation interrupted");
  EXPECT_EQ(errno_class_text(12345), "uncategorized error");
}

}  // namespace
}  // namespace zonte
