/*
 * Hangs a heap-held shared_ptr to the write counts on a SQLite connection as client data, so code
 * that has only the connection handle can reach them.
 */
#include "index/passage_writes.h"

namespace zonte::index {
namespace {

constexpr const char* client_key = "zonte_passage_writes";

// Deleting the holder gives up one share; the counts themselves live on while another shared_ptr
// holds them.
void drop_share(void* share) { delete static_cast<std::shared_ptr<PassageWrites>*>(share); }

}  // namespace

std::expected<void, SqlError> attach_passage_writes(sqlite3* db, const std::shared_ptr<PassageWrites>& writes) {
  auto share = std::make_unique<std::shared_ptr<PassageWrites>>(writes);
  if (sqlite3_set_clientdata(db, client_key, share.get(), drop_share) != SQLITE_OK) {
    return std::unexpected(SqlError{SQLITE_NOMEM, "cannot keep the passage write counts"});
  }
  share.release();
  return {};
}

PassageWrites* passage_writes_of(sqlite3* db) {
  auto* share = static_cast<std::shared_ptr<PassageWrites>*>(sqlite3_get_clientdata(db, client_key));
  return share != nullptr ? share->get() : nullptr;
}

}  // namespace zonte::index
