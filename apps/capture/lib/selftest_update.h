#pragma once
// The self-test build's updates, read from the JSON file after "--test-update":
//   {"caFile": "<PEM file the updater trusts>", "pubkey": "<minisign public key, as configured>",
//    "holdInstall": "<folder>"}
// With "holdInstall" the install step replaces nothing: it writes "started" into the folder, then
// waits until the test writes "release" there (the install then fails with that file's text, or
// succeeds, replacing nothing, when the file is empty) or the program is ending. So a test can act
// on the program while an install is under way.

#include "apps/capture/lib/run.h"

#include <expected>
#include <filesystem>
#include <string>

namespace zonte::capture {

std::expected<void, std::string> load_selftest_update(const std::filesystem::path& file, RunOptions& options);

}  // namespace zonte::capture
