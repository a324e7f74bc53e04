/*
 * Finds the meeting folders inside an events folder, resolves their canonical paths and
 * fingerprints their files. A name has to pass a check of its text and then a check of where it
 * really leads; the listing and the single lookup share both, so they agree on what a meeting is.
 * A folder that cannot be listed is an error, whereas an entry that does not qualify is skipped.
 * Listings and fingerprint lines are sorted, because a directory promises no order.
 */
#include "index/meeting_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "index/folder.h"
#include "index/folder_files.h"
#include "index/passages.h"
#include "index/unicode_text.h"

namespace zonte::index {
namespace {

// With a null buffer realpath allocates the result with malloc, hence the free. A path that does
// not exist gives none.
std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Accepts the resolved folder only if it is still a direct child of the events folder under the
// same name. With events at /m, the id x passes as /m/x; a link x to /m/y fails on the name, and
// one to /other/x fails on the parent. The caller passes the canonical events path, so a listing
// resolves it once.
std::optional<std::string> meeting_folder_path_in(const std::string& events, const std::string& canonical_events,
                                                  const std::string& id) {
  if (!valid_meeting_id(id)) return std::nullopt;
  auto folder = canonical(events + "/" + id);
  if (!folder) return std::nullopt;
  const std::size_t slash = folder->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // For a folder directly below the root the slash is at 0, and substr would give an empty parent.
  const std::string parent = slash == 0 ? std::string("/") : folder->substr(0, slash);
  if (parent != canonical_events || std::string_view(*folder).substr(slash + 1) != id) return std::nullopt;
  struct stat info {};
  // realpath succeeds for plain files too, so the type needs its own check.
  if (::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return folder;
}

// Changes to other files leave the fingerprint as it was. A file that the index starts to read has
// to be added here, or edits to it would not show.
bool takes_part_in_fingerprint(std::string_view name) {
  return name == "meeting.json" || name == "import.json" || name == "zonte-account.json" ||
         file_kind(name).has_value() || is_photo_name(name);
}

}  // namespace

std::string_view reason_word(UnreadableReason reason) {
  switch (reason) {
    case UnreadableReason::missing: return "missing";
    case UnreadableReason::denied: return "denied";
    case UnreadableReason::other: return "other";
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new reason is not handled.
  return "other";
}

UnreadableReason unreadable_reason(const std::error_code& error) {
  // An error number has a meaning only within its category, so errno values are compared for these
  // two alone. ENOTDIR counts as missing because a part of the path is not a folder.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    switch (error.value()) {
      case ENOENT:
      case ENOTDIR: return UnreadableReason::missing;
      case EACCES:
      case EPERM: return UnreadableReason::denied;
      default: break;
    }
  }
  return UnreadableReason::other;
}

bool valid_meeting_id(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // The explicit length of 4 keeps the NUL in the set; without it the view would end before that
  // character.
  if (name.find_first_of(std::string_view("/:\\\0", 4)) != std::string_view::npos) return false;
  // Two dots are refused anywhere, so "a..b" is not an id either.
  return name.find("..") == std::string_view::npos;
}

std::expected<std::vector<ListedFolder>, std::error_code> list_meeting_folder_paths(
    const std::filesystem::path& events) {
  auto folder = open_folder(events.native(), true);
  if (!folder) return std::unexpected(folder.error());
  // A listing that breaks off part-way is refused as a whole: taking the part as the whole
  // would remove every meeting after the break from the index.
  auto names = list_names(*folder);
  if (!names) return std::unexpected(names.error());
  const auto canonical_events = canonical(events.native());
  std::vector<ListedFolder> listed;
  if (!canonical_events) return listed;
  for (std::string& name : *names) {
    if (!is_valid_utf8(name) || !valid_meeting_id(name)) continue;
    if (entry_type(*folder, name) != EntryType::directory) continue;
    auto path = meeting_folder_path_in(events.native(), *canonical_events, name);
    if (!path) continue;
    listed.push_back(ListedFolder{std::move(name), std::move(*path)});
  }
  std::sort(listed.begin(), listed.end(), [](const ListedFolder& a, const ListedFolder& b) { return a.id < b.id; });
  return listed;
}

std::expected<std::vector<std::string>, std::error_code> list_meeting_folders(const std::filesystem::path& events) {
  auto listed = list_meeting_folder_paths(events);
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> ids;
  ids.reserve(listed->size());
  for (ListedFolder& folder : *listed) ids.push_back(std::move(folder.id));
  return ids;
}

std::optional<std::string> meeting_folder_path(const std::filesystem::path& events, const std::string& id) {
  if (!valid_meeting_id(id)) return std::nullopt;
  const auto canonical_events = canonical(events.native());
  if (!canonical_events) return std::nullopt;
  return meeting_folder_path_in(events.native(), *canonical_events, id);
}

std::expected<std::string, std::error_code> meeting_fingerprint(const std::string& folder_path) {
  auto folder = open_folder(folder_path, false);
  if (!folder) return std::unexpected(folder.error());
  auto names = list_names(*folder);
  if (!names) return std::unexpected(names.error());
  std::vector<std::string> lines;
  for (const std::string& name : *names) {
    if (!takes_part_in_fingerprint(name) || !is_valid_utf8(name)) continue;
    struct stat info {};
    // Links are not followed and then fail the regular-file test, so they stay out even when they
    // point to a file. A file that vanishes after the listing is skipped as if it had never been
    // listed.
    if (::fstatat(folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    // A 42-byte notes.txt changed at 5 ns gives "notes.txt", 42 and 5 with tabs between. Contents
    // are not read; a rewrite shows through its size or time.
    lines.push_back(name + '\t' + std::to_string(static_cast<std::uint64_t>(info.st_size)) + '\t' +
                    std::to_string(mtime_ns(info)));
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(lines[i]);
  }
  return sha256_hex(joined);
}

}  // namespace zonte::index
