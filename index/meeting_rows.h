#pragma once
// One meeting's rows in "meetings.sqlite": write them (mirroring every passage into both FTS5
// indexes), delete them, and read a stored meeting back. The caller owns the transaction.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "index/meeting_record.h"
#include "index/sqlite.h"

namespace zonte::index {

std::expected<void, SqlError> insert_meeting_rows(sqlite3* db, const MeetingRecord& record,
                                                  const std::vector<FolderFile>& files,
                                                  const std::vector<Passage>& passages,
                                                  const std::string& fingerprint);

std::expected<void, SqlError> delete_meeting_rows(sqlite3* db, const std::string& id);

std::expected<std::optional<MeetingRecord>, SqlError> read_stored_meeting(sqlite3* db, const std::string& id);

}  // namespace zonte::index
