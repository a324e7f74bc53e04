#pragma once
// The sync of one meeting folder: checks that it is one of this program's recordings, lists the
// files that belong in the container with their MD5, uploads the new or changed ones one after
// the other (recording each success in the sync record at once), and uploads the record last.

#include "meeting_storage/storage_state.h"
#include "meeting_storage/sync_record.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::meeting_storage {

bool is_photo_file(std::string_view name);
bool is_audio_file(std::string_view name);
bool is_summary_file(std::string_view name);
bool is_syncable_file(std::string_view name, bool audio);

struct ListedFile {
  std::string name;
  std::string md5_b64;
  bool operator==(const ListedFile&) const = default;
};

// Blocking: the syncable regular files of the folder with their MD5, in listing order. Fails
// with the system's text when the folder cannot be listed.
std::expected<std::vector<ListedFile>, std::string> list_syncable_files(const std::filesystem::path& folder,
                                                                        bool audio);
// The names whose MD5 the record does not hold, sorted by bytes.
std::vector<std::string> files_to_send(const std::vector<ListedFile>& listing, bool audio, const Marker& marker);

// The caller holds the storage sync lock for the whole run.
boost::asio::awaitable<SyncResult> sync_meeting_folder(App& app, std::string base, std::string name,
                                                       std::filesystem::path folder, bool audio);

}  // namespace zonte::meeting_storage
