/*
 * Resolves folders under a temporary home and compares them with the expected paths, covering XDG
 * fallbacks, the user-dirs file, folder creation and the unresolved case. Each case but the last
 * uses TempHome, so the real home and its settings stay out of the result.
 */
#include "platform/core/folders.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace zonte {
namespace {

namespace fs = std::filesystem;

TEST(Folders, FollowXdgVariablesAndFallBackToHome) {
  TempHome home;
  auto folders = resolve_folders();
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(folders->app_config, home.path() / ".config" / "com.quorvane.zonte.open");
  EXPECT_EQ(folders->app_data, home.path() / ".local" / "share" / "com.quorvane.zonte.open");
  EXPECT_EQ(folders->documents, home.path() / "Documents");
  EXPECT_FALSE(folders->program_dir.empty());

  // Unset or relative XDG values fall back to HOME's defaults.
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // The same paths are expected as above, since TempHome points the variables at HOME's default
  // places.
  folders = resolve_folders();
  EXPECT_EQ(folders->app_config, home.path() / ".config" / "com.quorvane.zonte.open");
  EXPECT_EQ(folders->app_data, home.path() / ".local" / "share" / "com.quorvane.zonte.open");
}

TEST(Folders, DocumentsFromUserDirs) {
  TempHome home;
  fs::create_directories(home.path() / ".config");
  {
    // The block closes the stream, so the text is written out before resolve_folders reads it.
    std::ofstream out(home.path() / ".config" / "user-dirs.dirs");
    out << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  }
  EXPECT_EQ(resolve_folders()->documents, home.path() / "Dokumente");
  {
    // Opening truncates the file, so this line replaces the earlier setting.
    std::ofstream out(home.path() / ".config" / "user-dirs.dirs");
    out << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  }
  EXPECT_EQ(resolve_folders()->documents, fs::path("/srv/docs"));
}

TEST(Folders, PrivateFolderIsMade0700WithParents) {
  TempHome home;
  fs::path deep = home.path() / "a" / "b" / "c";
  ASSERT_TRUE(create_private_folder(deep).has_value());
  for (fs::path p : {home.path() / "a", home.path() / "a" / "b", deep}) {
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Masked to the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  ASSERT_TRUE(create_private_folder(deep).has_value());  // existing: fine
  { std::ofstream(home.path() / "file") << "x"; }
  // stat on a path below a plain file fails with ENOTDIR, which ends the climb at once.
  EXPECT_EQ(create_private_folder(home.path() / "file" / "sub").error().code, ENOTDIR);
}

TEST(Folders, AppDataFolderIsNothingWhenUnresolved) {
  FakeApp app;
  EXPECT_EQ(app_data_folder(app), app.folders().app_config);
  app.forget_folders();
  EXPECT_EQ(app_data_folder(app), std::nullopt);
}

}  // namespace
}  // namespace zonte
