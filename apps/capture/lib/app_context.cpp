/*
 * Parses the configuration text compiled into the program and copies it, value by value, into an
 * AppContext. Small readers fetch and check each member, and a failed check leaves through one
 * throwing helper, so a caller never receives a half-filled context. Capability files are loaded
 * before the capabilities that refer to them by identifier are checked.
 */
#include "apps/capture/lib/app_context.h"

#include "apps/capture/lib/config_text.h"

#include <charconv>
#include <stdexcept>

namespace zonte::capture {

using nlohmann::json;

std::string PackageInfo::version() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace {

// Marked noreturn so that the readers below can go on to use a value after a failed check has
// called it.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("configuration: " + what); }

// The result refers into the given object and is valid only as long as that object lives. Looking
// up a key in a value that is not an object also ends as "missing", because find then returns
// end().
const json& member(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) bad("missing \"" + std::string(key) + "\"");
  return *it;
}

std::string text(const json& object, std::string_view key) {
  const json& v = member(object, key);
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) bad("\"" + std::string(key) + "\" is not a text");
  return v.get<std::string>();
}

int whole(const json& object, std::string_view key) {
  const json& v = member(object, key);
  // The type test comes first, so the conversions only see integers. The range 1 to 100000 also
  // makes the narrowing to int lossless: 1180 passes, while 0, 100001 and 960.5 throw.
  if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > 100000) {
    bad("\"" + std::string(key) + "\" is not a size");
  }
  return v.get<int>();
}

// Reads exactly three numbers separated by dots. For "0.1.0" the loop stores 0, steps over the
// dot, stores 1, steps over the dot, stores 0 and stops at the end of the text. "1.2" fails for
// want of a second dot, and "1.2.3-beta" fails at the final check because text is left over.
PackageInfo parse_version(std::string name, const std::string& version) {
  PackageInfo info{std::move(name)};
  int* parts[] = {&info.major, &info.minor, &info.patch};
  const char* p = version.data();
  const char* end = version.data() + version.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars accepts a minus sign, hence the test for negative numbers; a number too large for
    // int is reported through ec.
    if (ec != std::errc{} || next == p || *parts[i] < 0) bad("version \"" + version + "\" is not major.minor.patch");
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') bad("version \"" + version + "\" is not major.minor.patch");
      ++p;
    }
  }
  if (p != end) bad("version \"" + version + "\" is not major.minor.patch");
  return info;
}

webview::WindowSpec parse_window(const json& w, const std::string& product) {
  webview::WindowSpec spec;
  spec.label = text(w, "label");
  spec.url = text(w, "url");
  spec.title = w.contains("title") ? text(w, "title") : product;
  spec.width = whole(w, "width");
  spec.height = whole(w, "height");
  // The minimum sizes are optional; without them the defaults of WindowSpec stay in place.
  if (w.contains("minWidth")) spec.min_width = whole(w, "minWidth");
  if (w.contains("minHeight")) spec.min_height = whole(w, "minHeight");
  // A page is named by a relative path such as "index.html", so a scheme separator anywhere in it
  // is refused.
  if (spec.url.find("://") != std::string::npos) bad("window \"" + spec.label + "\" must show an embedded page");
  return spec;
}

void check_dev_url(const std::string& url) {
  if (!url.starts_with("http://127.0.0.1:") && !url.starts_with("http://localhost:")) {
    bad("the development server must be on the loopback address");
  }
}

}  // namespace

AppContext generated_context(webview::AssetSet assets) {
  const json config = json::parse(config_text::main_configuration);
  AppContext context;
  context.product_name = text(config, "productName");
  context.identifier = text(config, "identifier");
  const json& package = member(config, "package");
  context.package = parse_version(text(package, "name"), text(config, "version"));
  // The address is only checked; nothing of it is kept in the context.
  check_dev_url(text(member(config, "build"), "devUrl"));

  const json& app = member(config, "app");
  for (const json& w : member(app, "windows")) {
    // A window without "create" is built. One with false is skipped before parsing, so its other
    // members go unchecked.
    if (w.value("create", true)) context.windows.push_back(parse_window(w, context.product_name));
  }
  context.security = member(app, "security");

  for (std::string_view file : config_text::capability_files) context.capability_files.push_back(json::parse(file));
  for (const json& capability : member(context.security, "capabilities")) {
    if (capability.is_object()) {
      // Called for its check alone: an inline capability needs a non-empty identifier, and the
      // text itself is not used.
      text(capability, "identifier");
      continue;
    }
    if (!capability.is_string()) bad("a capability is neither an identifier nor a capability");
    bool found = false;
    for (const json& c : context.capability_files) found = found || c.value("identifier", "") == capability.get<std::string>();
    if (!found) bad("no capability file for \"" + capability.get<std::string>() + "\"");
  }

  const json& updater = member(member(config, "plugins"), "updater");
  for (const json& endpoint : member(updater, "endpoints")) {
    if (!endpoint.is_string() || !endpoint.get_ref<const std::string&>().starts_with("https://")) {
      bad("update endpoints must use HTTPS");
    }
    context.updater.endpoints.push_back(endpoint.get<std::string>());
  }
  context.updater.pubkey = text(updater, "pubkey");
  for (const json& program : member(member(config, "bundle"), "externalBin")) {
    context.external_programs.push_back(program.get<std::string>());
  }
  context.assets = std::move(assets);
  return context;
}

AppContext make_context(webview::AssetSet assets) { return generated_context(std::move(assets)); }

}  // namespace zonte::capture
