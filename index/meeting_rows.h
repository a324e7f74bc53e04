#pragma once
// One meeting's rows in "meetings.sqlite": write them (mirroring every passage into both FTS5
// indexes), delete them, and read a stored meeting back. The caller owns the transaction.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "index/meeting_record.h"
#include "index/query_db.h"
#include "index/sqlite.h"

namespace zonte::index {

// With the statements of `statements` (a scan writes thousands of meetings with the same dozen
// statements; preparing them anew for each meeting cost more than some of the writes).
std::expected<void, SqlError> insert_meeting_rows(StatementCache& statements, const MeetingRecord& record,
                                                  const std::vector<FolderFile>& files,
                                                  const std::vector<Passage>& passages,
                                                  const std::string& fingerprint);
std::expected<void, SqlError> delete_meeting_rows(StatementCache& statements, const std::string& id);

// The same with statements prepared for this call alone.
std::expected<void, SqlError> insert_meeting_rows(sqlite3* db, const MeetingRecord& record,
                                                  const std::vector<FolderFile>& files,
                                                  const std::vector<Passage>& passages,
                                                  const std::string& fingerprint);

std::expected<void, SqlError> delete_meeting_rows(sqlite3* db, const std::string& id);

std::expected<std::optional<MeetingRecord>, SqlError> read_stored_meeting(sqlite3* db, const std::string& id);

}  // namespace zonte::index
