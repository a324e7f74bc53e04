#include "apps/capture/shell/update_install.h"

#include "apps/capture/shell/testing/update_rig.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zonte::shell {
namespace {

namespace fs = std::filesystem;

// Runs `fn` in a forked child that cannot override file permissions (even as root), so that a
// read-only folder really refuses to be moved; returns the child's exit code.
int without_permission_override(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(90);
    const unsigned drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    data[0].effective &= ~drop;
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(91);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The order in which a folder created like the unpacked package lists `names` on this file system.
std::vector<std::string> listing_order(const fs::path& beside, const std::vector<std::string>& names) {
  const fs::path probe = beside / "probe";
  fs::create_directories(probe);
  for (const auto& name : names) std::ofstream(probe / name) << "x";
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(probe)) order.push_back(entry.path().filename());
  fs::remove_all(probe);
  return order;
}

std::string read(const fs::path& path) { return testing::TestTls::read_file(path); }

TEST(UpdateInstall, AFailureMidwayPutsEveryOldEntryBackAndLeavesNoNewOne) {
  const fs::path root = make_temp_folder("zonte-install");
  const fs::path dir = root / "program";
  fs::create_directories(dir);

  std::map<std::string, std::string> package;
  std::vector<std::string> names;
  for (const char* name : {"zonte_capture", "zonte-index", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}) {
    package[name] = std::string("new ") + name;
    names.push_back(name);
  }
  // The entry listed last cannot be moved aside (a read-only folder), so every entry before it has
  // already been replaced when the install fails.
  const std::vector<std::string> order = listing_order(root, names);
  ASSERT_EQ(order.size(), names.size());
  const std::string blocker = order.back();
  for (const auto& name : names) {
    if (name == blocker) continue;
    std::ofstream(dir / name) << "old " << name;
  }
  std::ofstream(dir / "keep.txt") << "untouched";
  fs::create_directories(dir / blocker);
  std::ofstream(dir / blocker / "inside") << "old folder";
  fs::permissions(dir / blocker, fs::perms(0555));

  const std::string tarball = testing::make_tarball(package);
  ASSERT_FALSE(tarball.empty());
  EXPECT_EQ(without_permission_override([&] {
              auto installed = install_package(dir, "zonte_capture", tarball);
              if (installed) return 1;
              return installed.error().text.starts_with("cannot replace " + blocker) ? 0 : 2;
            }),
            0);

  fs::permissions(dir / blocker, fs::perms(0755));
  for (const auto& name : names) {
    if (name == blocker) continue;
    EXPECT_EQ(read(dir / name), "old " + name) << name;
  }
  EXPECT_EQ(read(dir / blocker / "inside"), "old folder");
  EXPECT_EQ(read(dir / "keep.txt"), "untouched");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), names.size() + 1) << "a staging folder or a new entry was left behind";
  fs::remove_all(root);
}

}  // namespace
}  // namespace zonte::shell
