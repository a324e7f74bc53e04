#pragma once
// The busy set's two commands: `set_busy` replaces the set with the page's last report, and
// `quit_app` ends the program whatever the set holds (the page has already asked the user).

#include "apps/capture/shell/shell_state.h"
#include "platform/core/app.h"

#include <string>
#include <vector>

namespace zonte::shell {

// Duplicates collapse; an empty list empties the set. Never fails.
void set_busy(ShellState& state, const std::vector<std::string>& modules);

// Stops the index program when the client exists (waits for it, at most about 3 s), then asks the
// shell to exit with code 0.
void quit_app(App& app);

}  // namespace zonte::shell
