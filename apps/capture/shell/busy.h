#pragma once
// The busy set's two commands: `set_busy` replaces the set with the page's last report, and
// `quit_app` ends the program whatever the set holds (the page has already asked the user).
// Beside them, the steps of an update install that meet the busy set.

#include "apps/capture/shell/shell_state.h"
#include "platform/core/app.h"

#include <string>
#include <vector>

namespace zonte::shell {

// Duplicates collapse; an empty list empties the set. Never fails and never waits. An update
// installed while a module was busy restarts the program once the set is empty again, unless the
// user has chosen to quit meanwhile ("main:quitting", quit_events.h).
void set_busy(App& app, const std::vector<std::string>& modules);

// Stops the index program when the client exists (waits for it, at most about 3 s), then asks the
// shell to exit with code 0.
void quit_app(App& app);

// Before the install: true, and the stage installing, when nothing is busy and no other install
// is under way or waiting for its restart.
bool begin_install(ShellState& state);
// After a failed install: back to no stage.
void install_failed(ShellState& state);
// After a successful install: true when the program may restart now; otherwise the restart waits
// until the page reports nothing busy (set_busy asks for it then).
bool install_done(ShellState& state);
// Whether an update may begin at all: nothing busy and no install under way or waiting.
bool update_blocked(ShellState& state);

}  // namespace zonte::shell
