#pragma once
// The dispatcher's routes to the owners that live in the windowed program: the side panel, the
// main window and the update service.

#include "apps/capture/lib/dispatcher.h"
#include "apps/capture/shell/update_apply.h"

#include <memory>

namespace zonte::capture {

DispatchRoutes owner_routes(std::shared_ptr<shell::UpdateService> updates);

}  // namespace zonte::capture
