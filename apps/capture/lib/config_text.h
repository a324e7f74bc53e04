#pragma once
// The configuration files of apps/capture/config/, compiled in by the build (config_text.cpp.in).

#include <array>
#include <string_view>

namespace zonte::capture::config_text {

extern const std::string_view main_configuration;
extern const std::array<std::string_view, 2> capability_files;

}  // namespace zonte::capture::config_text
