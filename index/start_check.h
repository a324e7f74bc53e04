#pragma once
// The quick check of a kept index, run on a thread of its own once the program answers requests:
// on a large index it reads for seconds, and the first searches after a start must not wait for
// it. A damaged file is then handled like damage met by a read: the reader lets go of the file
// and the writer replaces it with an empty index ("opened" becomes "damaged").

#include <filesystem>
#include <memory>

#include "index/check_hooks.h"
#include "index/state.h"

namespace zonte::index {

// Runs the check and acts on its finding; blocks for as long as the check takes.
void check_after_start(const std::filesystem::path& index_path, const std::shared_ptr<SharedState>& shared,
                       const ReadSender& reads, const JobSender& jobs, const CheckHooks& hooks);

}  // namespace zonte::index
