/*
 * Turns the command line into two paths, or refuses it with nullopt. Values are first stored by
 * flag name, so the order of the pairs does not matter and a repeated flag is refused. Only then
 * are the values themselves checked, and the index path loses its trailing slashes before its file
 * name is compared.
 */
#include "index/args.h"

#include <string>

namespace zonte::index {

namespace {

bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The final component, ignoring trailing "/" separators.
std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view final_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<Args> parse_args(std::span<const std::string_view> argv) {
  if (argv.size() != 4) return std::nullopt;
  std::optional<std::string_view> events;
  std::optional<std::string_view> index;
  for (std::size_t i = 0; i < 4; i += 2) {
    std::string_view name = argv[i];
    std::optional<std::string_view>* slot = nullptr;
    if (name == "--events") slot = &events;
    else if (name == "--index") slot = &index;
    else return std::nullopt;
    if (*slot) return std::nullopt;
    *slot = argv[i + 1];
  }
  // Both slots are set here: two pairs with known, different flags must have filled them.
  if (!absolute(*events) || !absolute(*index)) return std::nullopt;
  std::string_view index_path = trimmed(*index);
  if (final_component(index_path) != "meetings.sqlite") return std::nullopt;
  return Args{std::filesystem::path(std::string(*events)), std::filesystem::path(std::string(index_path))};
}

}  // namespace zonte::index
