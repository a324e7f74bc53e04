#include "capture-core/system_status.h"

namespace zonte {

nlohmann::json capture_error_status(std::string_view step, std::string_view detail) {
  return {{"event", "error"}, {"reason", step}, {"detail", detail}};
}

void emit_system_status(App& app, const nlohmann::json& status) {
  try {
    // nlohmann::json keeps object members in a std::map, so dump() writes them in byte order;
    // a device name that is not valid UTF-8 gets replacement characters instead of losing the status.
    app.emit(kSystemStatusEvent, nlohmann::json(status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), EventTarget::all());
  } catch (...) {
    // The page only traces these; a lost status must not end the capture.
  }
}

}  // namespace zonte
