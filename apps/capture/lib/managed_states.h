#pragma once
#include "platform/core/app.h"

#include <string>
#include <vector>

namespace zonte::capture {

// Registers the eleven managed states, in their fixed order; returns their names in that order.
std::vector<std::string> register_managed_states(App& app);

}  // namespace zonte::capture
