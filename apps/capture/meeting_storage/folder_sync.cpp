/*
 * Decides which files of a meeting folder belong in the container and sends those whose MD5
 * differs from the folder's record. A run passes its cheap checks first (folder name, latch,
 * meeting.json), then lists and hashes on the blocking pool, and asks for a token only when
 * something has to go. The record on disk is rewritten after each upload, so a run that stops
 * halfway is taken up by the next one. Its own upload comes last and only when no file failed.
 */
#include "meeting_storage/folder_sync.h"

#include "meeting_storage/atomic_write.h"
#include "meeting_storage/blob_upload.h"
#include "meeting_storage/storage_setup.h"
#include "platform/core/app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace zonte::meeting_storage {

namespace asio = boost::asio;

namespace {

// Plain range checks instead of the locale's functions: bytes of 0x80 and above never count as
// letters or digits.
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool letter(char c) { return lower(c) || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

template <class Test>
bool all_of(std::string_view s, Test test) {
  return std::all_of(s.begin(), s.end(), test);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

using Listing = std::expected<std::vector<ListedFile>, std::string>;

// A coroutine around the blocking call, so that co_spawn can run it on the pool. The path is taken
// by value and lives in the coroutine's own frame.
asio::awaitable<Listing> listing_task(std::filesystem::path folder, bool audio) {
  co_return list_syncable_files(folder, audio);
}

// The listing on the blocking pool; a worker that fails counts as a listing that failed.
asio::awaitable<Listing> list_on_pool(App& app, std::filesystem::path folder, bool audio) {
  try {
    // Hashing reads whole files, so it runs on the pool's threads while the caller's executor
    // stays free. An exception from the worker is rethrown at this co_await.
    co_return co_await asio::co_spawn(app.blocking(), listing_task(std::move(folder), audio), asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

bool is_photo_file(std::string_view name) {
  if (!name.starts_with("photo_")) return false;
  std::string_view rest = name.substr(6);
  if (!(rest.ends_with(".jpg") || rest.ends_with(".png"))) return false;
  // Both endings are four characters long. "photo_01.jpg" leaves "01", which passes; "photo_1.jpg"
  // leaves one digit and "photo_12345.jpg" five, and both are refused.
  std::string_view number = rest.substr(0, rest.size() - 4);
  return number.size() >= 2 && number.size() <= 4 && all_of(number, digit);
}

bool is_audio_file(std::string_view name) {
  if (!name.starts_with("audio_")) return false;
  std::string_view rest = name.substr(6);
  // Splits at the last dot. "a.b.mp3" gives the stem "a.b", whose dot the character test below
  // refuses; a dot at 0 would mean an empty stem.
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view stem = rest.substr(0, dot), ext = rest.substr(dot + 1);
  if (!all_of(stem, [](char c) { return letter(c) || digit(c) || c == '_' || c == '-'; })) return false;
  return ext == "webm" || ext == "mp3" || ext == "m4a" || ext == "wav" || ext == "ogg";
}

bool is_summary_file(std::string_view name) {
  if (!name.starts_with("summary_") || !name.ends_with(".txt")) return false;
  // The prefix has 8 characters and the ending 4, and they cannot overlap, so the size is at least
  // 12 here and the subtraction cannot wrap.
  std::string_view tag = name.substr(8, name.size() - 12);
  std::size_t dash = tag.find('-');
  // Without a dash, dash is npos and substr takes the whole tag. "en-US" gives "en" and "US";
  // "en-US-x" gives the region "US-x", refused for its dash.
  std::string_view language = tag.substr(0, dash);
  if (language.size() < 2 || language.size() > 3 || !all_of(language, lower)) return false;
  if (dash == std::string_view::npos) return true;
  std::string_view region = tag.substr(dash + 1);
  return region.size() >= 2 && region.size() <= 4 && all_of(region, letter);
}

bool is_syncable_file(std::string_view name, bool audio) {
  if (name == "notes.txt" || name == "visual.txt" || name == "meeting.json" || name == "transcript.txt") return true;
  if (is_summary_file(name) || is_photo_file(name)) return true;
  return audio && is_audio_file(name);
}

std::expected<std::vector<ListedFile>, std::string> list_syncable_files(const std::filesystem::path& folder,
                                                                        bool audio) {
  std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<ListedFile> listing;
  for (;;) {
    // A null entry means the end or an error, and only a cleared errno shows which. A listing that
    // breaks off halfway is reported as failed instead of passing as complete.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(std::string(std::strerror(errno)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (!is_valid_utf8(name) || !is_syncable_file(name, audio)) continue;
    const std::filesystem::path path = folder / std::string(name);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat own {};
      if (::lstat(path.c_str(), &own) != 0) continue;
      // lstat looks at the entry itself, so a link stays a link here and is skipped below like one
      // whose type readdir gave.
      type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR || type == DT_LNK) continue;
    auto digest = file_md5_base64(path);
    if (!digest) continue;
    listing.push_back(ListedFile{std::string(name), digest->md5_base64});
  }
  return listing;
}

std::vector<std::string> files_to_send(const std::vector<ListedFile>& listing, bool audio, const Marker& marker) {
  std::vector<std::string> names;
  for (const ListedFile& file : listing) {
    if (!is_syncable_file(file.name, audio)) continue;
    auto known = marker.files.find(file.name);
    // A file goes when the record has no entry for it or holds another MD5. Times and sizes play
    // no part.
    if (known == marker.files.end() || known->second.md5_b64 != file.md5_b64) names.push_back(file.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

asio::awaitable<SyncResult> sync_meeting_folder(App& app, std::string base, std::string name,
                                                std::filesystem::path folder, bool audio) {
  if (!is_plain_folder_name(name)) {
    storage_log("skipped (not a plain folder name)");
    co_return skipped_result("folder-name");
  }
  if (auto latch = read_latch(app)) {
    // A refusal holds only for the sign-in it was met under. Under the same generation the run
    // ends here without a request; under another one the latch is stale and is cleared.
    if (latch->generation == login_generation(app)) co_return SyncResult{"off", 0, 0, latch->code};
    clear_latch(app);
  }
  auto meeting = read_meeting_json(folder);
  if (!meeting) {
    storage_log("skipped (no meeting.json)");
    co_return skipped_result("no-meeting");
  }
  if (!recorded_by_matches(meeting->text, kRecorderTag)) {
    storage_log("skipped (not recorded by this build)");
    co_return skipped_result("not-ours");
  }
  Listing listing = co_await list_on_pool(app, folder, audio);
  if (!listing) {
    storage_log("the folder could not be listed");
    co_return SyncResult{"partial", 0, 1, "list"};
  }
  Marker marker = read_marker(folder);
  const std::vector<std::string> names = files_to_send(*listing, audio, marker);
  // Even with no file to send, the record may differ from the copy last sent, and then the run
  // goes on to upload it alone.
  if (names.empty() && !marker_needs_sending(marker)) co_return SyncResult{"synced", 0, 0, std::nullopt};

  const UploadSettings settings = run_upload_settings(app);
  auto granted = co_await settings.token(false);
  if (!granted) {
    const StorageTokenError& error = granted.error();
    switch (error.kind) {
      // No token was granted, so the latch takes the app's current generation; the upload refusals
      // below take the token's own.
      case StorageTokenError::Kind::Refused: co_return latch_off(app, login_generation(app), error.code, 0, 0);
      case StorageTokenError::Kind::Unreachable: {
        storage_log("partial (offline)");
        // When only the record is waiting, names is empty and the count is still 1.
        const auto waiting = static_cast<std::uint32_t>(std::max<std::size_t>(1, names.size()));
        co_return SyncResult{"partial", 0, waiting, std::nullopt};
      }
      case StorageTokenError::Kind::Unavailable:
        storage_log("off (not signed in with Microsoft)");
        co_return SyncResult{"off", 0, 0, std::nullopt};
    }
  }
  login::AccessGrant token = std::move(*granted);

  std::uint32_t uploaded = 0, failed = 0;
  std::optional<std::string> noted;
  for (const std::string& file : names) {
    UploadOutcome outcome = co_await upload_blob(app, base, name, file, folder / file, token, settings);
    switch (outcome.kind) {
      case UploadOutcome::Kind::Uploaded: {
        // Always found, since names was drawn from this listing. The MD5 stored is the listing's,
        // so a file changed after it was hashed differs again in the next run.
        auto listed = std::find_if(listing->begin(), listing->end(), [&](const ListedFile& f) { return f.name == file; });
        marker.files[file] = Uploaded{listed->md5_b64, rfc3339_utc(now_seconds())};
        // Written after each file, so that a later stop does not cause this one to be sent again.
        if (!write_marker(folder, marker)) {
          storage_log("the marker could not be written");
          // The file did reach the container, and uploaded is not yet raised for it, hence the +
          // 1.
          co_return SyncResult{"partial", uploaded + 1, failed, "marker"};
        }
        ++uploaded;
        break;
      }
      case UploadOutcome::Kind::Refused:
        // The token's generation is used because a new sign-in may have come during the run: the
        // latch then belongs to the old one and the next run clears it.
        co_return latch_off(app, token.generation, outcome.code.value_or(""), uploaded, failed);
      case UploadOutcome::Kind::Failed:
        ++failed;
        if (!noted) noted = outcome.code;
        break;
      case UploadOutcome::Kind::Transient:
        ++failed;
        storage_log("partial (the service did not answer)");
        // The files after this one are neither tried nor counted as failed. A code noted from an
        // earlier failure wins over this one.
        co_return SyncResult{"partial", uploaded, failed, noted ? noted : outcome.code};
    }
  }

  // After a failure the record stays local, so the container gets no record from a run that left a
  // file out.
  if (failed == 0) {
    UploadOutcome outcome =
        co_await upload_blob(app, base, name, std::string(kRecordFile), folder / kRecordFile, token, settings);
    switch (outcome.kind) {
      case UploadOutcome::Kind::Uploaded:
        // Set only after the upload, so the container's copy does not hold this value. If the
        // write below fails, the next run sends the record again.
        marker.sent = marker_digest(marker);
        if (!write_marker(folder, marker)) {
          storage_log("the marker could not be written");
          co_return SyncResult{"partial", uploaded, 1, "marker"};
        }
        break;
      case UploadOutcome::Kind::Refused:
        co_return latch_off(app, token.generation, outcome.code.value_or(""), uploaded, 0);
      // Nothing follows the record, so a lasting and a passing failure end alike. failed was 0,
      // which makes it exactly 1.
      case UploadOutcome::Kind::Failed:
      case UploadOutcome::Kind::Transient:
        failed = 1;
        if (!noted) noted = outcome.code;
        break;
    }
  }
  const std::string status = failed > 0 ? "partial" : "synced";
  storage_log(status + ", " + std::to_string(uploaded) + " uploaded, " + std::to_string(failed) + " failed");
  co_return SyncResult{status, uploaded, failed, noted};
}

}  // namespace zonte::meeting_storage
