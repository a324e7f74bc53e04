#pragma once
// Installing a verified update package: a gzip tarball unpacked into a staging folder beside the
// program, then each top-level entry renamed into place (the old ones kept aside until all moved,
// and put back when a rename fails). The package must hold the running program's file.

#include "platform/core/app.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zonte::shell {

struct InstallFailure {
  int error_number = 0;  // the OS error behind it, 0 when none
  std::string text;
};

enum class InstallErrorKind { not_writable, other };

// Permission, read-only or cross-device errors mean the program's folder cannot be written.
InstallErrorKind install_error_kind(const InstallFailure& failure);

using PackageInstaller = std::function<std::expected<void, InstallFailure>(std::string_view package)>;

inline constexpr std::string_view kInstallStopped = "the update was not installed: the program is ending";

// Installs into `program_dir`, which must hold `program_name` afterwards. Once `stop` is asked
// for (the program is quitting), nothing is moved any more: the exit may not wait long enough
// for every entry to be replaced, and a folder half old and half new would not start.
std::expected<void, InstallFailure> install_package(const std::filesystem::path& program_dir,
                                                    std::string_view program_name, std::string_view package,
                                                    std::stop_token stop = {});

// Stops the index program for the install, and after a failed install puts it back as it was,
// unless the program is ending.
std::expected<void, InstallFailure> install_update_paused(App& app, const PackageInstaller& install,
                                                          std::string_view package);

}  // namespace zonte::shell
