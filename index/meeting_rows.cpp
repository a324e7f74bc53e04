/*
 * Turns a meeting's record, files and passages into rows of six tables, takes those rows out
 * again, and rebuilds the record from what is stored. Inserting writes the meeting first, then its
 * people, files and passages, and gives both full-text tables the rowid of the passage just
 * written. Deleting first feeds the stored titles and bodies back to the full-text tables, then
 * removes the plain rows, the meeting last. Reading back uses the meeting and its people only. The
 * first SQL error ends a call, and nothing here begins, commits or rolls back a transaction.
 */
#include "index/meeting_rows.h"

#include <limits>

#include "index/store.h"

namespace zonte::index {
namespace {

// An absent value is stored as NULL and a present one as text, even when it is empty, so the two
// stay distinct in the row.
void bind_optional(Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) {
    statement.bind(index, std::string_view(*text));
  } else {
    // Bindings outlive a reset in SQLite, so NULL has to be bound: skipping it would leave the
    // previous passage's value in a statement used again in a loop.
    statement.bind_null(index);
  }
}

// Has SQLite take the text as local time and gives UTC milliseconds since 1970. In a zone two
// hours ahead of UTC, "2024-05-01 12:00:00" is 10:00 UTC, which is 1714557600 seconds, so the
// result is 1714557600000.
std::expected<std::int64_t, SqlError> folder_date_ms(StatementCache& statements, const std::string& local_text) {
  auto statement_prepared = statements.get("SELECT unixepoch(?1, 'utc') * 1000");
  if (!statement_prepared) return std::unexpected(statement_prepared.error());
  Statement& statement = **statement_prepared;
  statement.bind(1, std::string_view(local_text));
  auto row = statement.step();
  if (!row) return std::unexpected(row.error());
  // SQLite gives NULL for text it cannot read as a time; such a date becomes 0 and does not fail
  // the insert.
  const std::int64_t ms = !*row || statement.column_is_null(0) ? 0 : statement.column_int64(0);
  statement.reset();  // a kept statement left on its row would hold a read of the file open
  return ms;
}

// Takes a count only when it fits the record's unsigned 32-bit field: 0 to 4294967295 pass, while
// -1 and 4294967296 give SQLITE_RANGE. Without the range check the cast would wrap, turning
// 4294967296 into 0.
std::expected<std::uint32_t, SqlError> count_column(const Statement& statement, int col) {
  // Asked before the value is read, because SQLite converts on reading: a NULL would come out as 0
  // and hide the wrong type.
  if (statement.column_type(col) != SQLITE_INTEGER) {
    return std::unexpected(SqlError{SQLITE_MISMATCH, "count column is not an integer"});
  }
  const std::int64_t value = statement.column_int64(col);
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(SqlError{SQLITE_RANGE, "count out of range"});
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::expected<void, SqlError> insert_meeting_rows(sqlite3* db, const MeetingRecord& record,
                                                  const std::vector<FolderFile>& files,
                                                  const std::vector<Passage>& passages,
                                                  const std::string& fingerprint) {
  StatementCache statements(db);
  return insert_meeting_rows(statements, record, files, passages, fingerprint);
}

std::expected<void, SqlError> delete_meeting_rows(sqlite3* db, const std::string& id) {
  StatementCache statements(db);
  return delete_meeting_rows(statements, id);
}

// Adds rows and removes none, so replacing a stored meeting takes a delete_meeting_rows call
// first. An error returns at once and leaves the rows written so far, which the caller's
// transaction has to undo.
std::expected<void, SqlError> insert_meeting_rows(StatementCache& statements, const MeetingRecord& record,
                                                  const std::vector<FolderFile>& files,
                                                  const std::vector<Passage>& passages,
                                                  const std::string& fingerprint) {
  sqlite3* db = statements.db();
  std::int64_t date_ms = record.date.ms;
  // Only a folder date needs converting: its ms is 0 and the time is in local_text. The other two
  // sources already carry milliseconds.
  if (record.date.source == MeetingDate::Source::folder) {
    auto converted = folder_date_ms(statements, record.date.local_text);
    if (!converted) return std::unexpected(converted.error());
    date_ms = *converted;
  }

  auto meeting_prepared = statements.get(
      "INSERT INTO meetings (id, title, date_ms, date_source, length_s, ended, kind, account, photos, screenshots, "
      "meta_ok, topic, refs, dual, fingerprint, indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "?12, ?13, ?14, ?15, ?16)");
  if (!meeting_prepared) return std::unexpected(meeting_prepared.error());
  Statement& meeting = **meeting_prepared;
  meeting.bind(1, std::string_view(record.id))
      .bind(2, std::string_view(record.title))
      .bind(3, date_ms)
      .bind(4, date_source_word(record.date.source));
  // An unknown length is stored as NULL, so it is not mistaken for a length of 0 seconds.
  if (record.length_s) {
    meeting.bind(5, *record.length_s);
  } else {
    meeting.bind_null(5);
  }
  meeting.bind(6, std::int64_t{record.ended})
      .bind(7, kind_word(record.kind))
      .bind(8, std::int64_t{record.account})
      .bind(9, std::int64_t{record.photos})
      .bind(10, std::int64_t{record.screenshots})
      .bind(11, std::int64_t{record.meta_ok});
  bind_optional(meeting, 12, record.topic);
  bind_optional(meeting, 13, record.references);
  meeting.bind(14, std::int64_t{record.dual}).bind(15, std::string_view(fingerprint)).bind(16, now_ms());
  if (auto done = meeting.run(); !done) return done;

  auto person_prepared =
      statements.get("INSERT INTO people (meeting_id, name, key, role, pos) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!person_prepared) return std::unexpected(person_prepared.error());
  Statement& person = **person_prepared;
  // The vector index is stored as pos, which lets read_stored_meeting restore the people in the
  // same order.
  for (std::size_t pos = 0; pos < record.people.size(); ++pos) {
    const Person& p = record.people[pos];
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the binds in each round.
    person.reset();
    person.bind(1, std::string_view(record.id))
        .bind(2, std::string_view(p.name))
        .bind(3, std::string_view(p.key))
        .bind(4, role_word(p.role))
        .bind(5, static_cast<std::int64_t>(pos));
    if (auto done = person.run(); !done) return done;
  }

  auto file_prepared =
      statements.get("INSERT INTO files (meeting_id, name, size, mtime_ns, text) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!file_prepared) return std::unexpected(file_prepared.error());
  Statement& file = **file_prepared;
  for (const FolderFile& f : files) {
    file.reset();
    // Sizes past the signed range cannot occur on Linux (off_t is signed).
    file.bind(1, std::string_view(record.id))
        .bind(2, std::string_view(f.name))
        .bind(3, static_cast<std::int64_t>(f.size))
        .bind(4, f.mtime_ns)
        .bind(5, std::string_view(f.text));
    if (auto done = file.run(); !done) return done;
  }

  // All three statements are prepared before the first passage is written, so a failed prepare
  // cannot leave a passage without its full-text rows.
  auto passage_prepared = statements.get(
      "INSERT INTO passages (meeting_id, file, source, lang, line_start, line_end, at, speaker, photo, visual_kind, "
      "title, body, text_sha) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  if (!passage_prepared) return std::unexpected(passage_prepared.error());
  Statement& passage = **passage_prepared;
  auto word_prepared = statements.get("INSERT INTO passages_word(rowid, title, body) VALUES (?1, ?2, ?3)");
  if (!word_prepared) return std::unexpected(word_prepared.error());
  Statement& word = **word_prepared;
  auto fuzzy_prepared = statements.get("INSERT INTO passages_fuzzy(rowid, title, body) VALUES (?1, ?2, ?3)");
  if (!fuzzy_prepared) return std::unexpected(fuzzy_prepared.error());
  Statement& fuzzy = **fuzzy_prepared;
  for (const Passage& p : passages) {
    passage.reset();
    passage.bind(1, std::string_view(record.id)).bind(2, std::string_view(p.file)).bind(3, kind_name(p.source));
    bind_optional(passage, 4, p.lang);
    passage.bind(5, std::int64_t{p.line_start}).bind(6, std::int64_t{p.line_end});
    bind_optional(passage, 7, p.at);
    bind_optional(passage, 8, p.speaker);
    bind_optional(passage, 9, p.photo);
    bind_optional(passage, 10, p.visual_kind);
    bind_optional(passage, 11, p.title);
    bind_optional(passage, 12, p.body);
    passage.bind(13, std::string_view(p.text_sha));
    if (auto done = passage.run(); !done) return done;
    // Taken right after the passage's insert, because the full-text inserts below can change the
    // connection's last rowid. If the passage got 41, both mirrors are written under 41, and
    // delete_meeting_rows later finds them by that id.
    const std::int64_t rowid = sqlite3_last_insert_rowid(db);
    for (Statement* mirror : {&word, &fuzzy}) {
      mirror->reset();
      mirror->bind(1, rowid);
      bind_optional(*mirror, 2, p.title);
      bind_optional(*mirror, 3, p.body);
      if (auto done = mirror->run(); !done) return done;
    }
  }
  return {};
}

// The mirrors go first, since their delete command needs the titles and bodies that only the
// passages rows still supply. An id without rows matches nothing and is not an error.
std::expected<void, SqlError> delete_meeting_rows(StatementCache& statements, const std::string& id) {
  struct Stored {
    std::int64_t id;
    std::optional<std::string> title;
    std::optional<std::string> body;
  };
  // Copied out in full, so that the walk over passages has ended before any table is changed.
  std::vector<Stored> stored;
  {
    auto select_prepared = statements.get("SELECT id, title, body FROM passages WHERE meeting_id = ?1");
    if (!select_prepared) return std::unexpected(select_prepared.error());
    Statement& select = **select_prepared;
    select.bind(1, std::string_view(id));
    while (true) {
      auto row = select.step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      // The FTS5 delete command must get exactly the indexed values, NULL included.
      stored.push_back(Stored{select.column_int64(0), select.column_text(1), select.column_text(2)});
    }
  }
  // Naming the table itself as a column makes this insert an FTS5 command. FTS5 works out the
  // terms to remove from the values given here, so other values would leave stale terms in the
  // index.
  auto word_prepared =
      statements.get("INSERT INTO passages_word(passages_word, rowid, title, body) VALUES ('delete', ?1, ?2, ?3)");
  if (!word_prepared) return std::unexpected(word_prepared.error());
  Statement& word = **word_prepared;
  auto fuzzy_prepared =
      statements.get("INSERT INTO passages_fuzzy(passages_fuzzy, rowid, title, body) VALUES ('delete', ?1, ?2, ?3)");
  if (!fuzzy_prepared) return std::unexpected(fuzzy_prepared.error());
  Statement& fuzzy = **fuzzy_prepared;
  for (const Stored& s : stored) {
    for (Statement* mirror : {&word, &fuzzy}) {
      mirror->reset();
      mirror->bind(1, s.id);
      bind_optional(*mirror, 2, s.title);
      bind_optional(*mirror, 3, s.body);
      if (auto done = mirror->run(); !done) return done;
    }
  }
  // The meetings row goes last because passages refer to it by foreign key.
  for (const char* sql : {"DELETE FROM passages WHERE meeting_id = ?1", "DELETE FROM people WHERE meeting_id = ?1",
                          "DELETE FROM files WHERE meeting_id = ?1", "DELETE FROM meetings WHERE id = ?1"}) {
    auto statement_prepared = statements.get(sql);
    if (!statement_prepared) return std::unexpected(statement_prepared.error());
    Statement& statement = **statement_prepared;
    statement.bind(1, std::string_view(id));
    if (auto done = statement.run(); !done) return done;
  }
  return {};
}

// An unknown id gives an empty optional, not an error. A column of an unexpected type fails the
// whole read, so no partly filled record is returned.
std::expected<std::optional<MeetingRecord>, SqlError> read_stored_meeting(sqlite3* db, const std::string& id) {
  // The last column undoes folder_date_ms: whole seconds, shown as local time. With the same zone,
  // two hours ahead of UTC, 1714557600000 gives "2024-05-01 12:00:00" again.
  auto select = Statement::prepare(
      db,
      "SELECT title, date_ms, date_source, length_s, ended, kind, account, photos, screenshots, meta_ok, topic, refs, "
      "dual, strftime('%Y-%m-%d %H:%M:%S', date_ms / 1000, 'unixepoch', 'localtime') FROM meetings WHERE id = ?1");
  if (!select) return std::unexpected(select.error());
  select->bind(1, std::string_view(id));
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<MeetingRecord>();

  MeetingRecord record;
  record.id = id;
  auto title = text_column(*select, 0);
  auto date_ms = int_column(*select, 1);
  auto date_source = text_column(*select, 2);
  auto kind = text_column(*select, 5);
  auto photos = count_column(*select, 7);
  auto screenshots = count_column(*select, 8);
  auto topic = optional_text_column(*select, 10);
  auto refs = optional_text_column(*select, 11);
  auto local = optional_text_column(*select, 13);
  // Gathers the errors in column order and returns the first, before any of these results is
  // dereferenced below.
  for (const SqlError* error : {title ? nullptr : &title.error(), date_ms ? nullptr : &date_ms.error(),
                                date_source ? nullptr : &date_source.error(), kind ? nullptr : &kind.error(),
                                photos ? nullptr : &photos.error(), screenshots ? nullptr : &screenshots.error(),
                                topic ? nullptr : &topic.error(), refs ? nullptr : &refs.error(),
                                local ? nullptr : &local.error()}) {
    if (error != nullptr) return std::unexpected(*error);
  }
  std::int64_t flags[4] = {};
  // These are the columns of ended, account, meta_ok and dual, in the order in which flags is read
  // below; a change to the SELECT list has to be carried over here.
  const int flag_columns[4] = {4, 6, 9, 12};
  for (int i = 0; i < 4; ++i) {
    auto flag = int_column(*select, flag_columns[i]);
    if (!flag) return std::unexpected(flag.error());
    flags[i] = *flag;
  }
  record.title = std::move(*title);
  // A folder date gets its text back and keeps ms at 0, as the folder reader makes it, so the two
  // compare equal. Any word other than "meta" and "folder" is taken as modified.
  if (*date_source == "meta") {
    record.date = MeetingDate::meta(*date_ms);
  } else if (*date_source == "folder") {
    record.date = MeetingDate::folder(local->value_or(""));
  } else {
    record.date = MeetingDate::modified(*date_ms);
  }
  if (select->column_type(3) != SQLITE_NULL) {
    auto length = int_column(*select, 3);
    if (!length) return std::unexpected(length.error());
    record.length_s = *length;
  }
  record.ended = flags[0] != 0;
  record.account = flags[1] != 0;
  record.meta_ok = flags[2] != 0;
  record.dual = flags[3] != 0;
  // Words other than "link" and "upload" read as live; the role below falls back to participant in
  // the same way.
  record.kind = *kind == "link" ? MeetingKind::link : *kind == "upload" ? MeetingKind::upload : MeetingKind::live;
  record.photos = *photos;
  record.screenshots = *screenshots;
  record.topic = std::move(*topic);
  record.references = std::move(*refs);

  // The order matters beyond display: comparing two records compares their people position by
  // position.
  auto people = Statement::prepare(db, "SELECT name, key, role FROM people WHERE meeting_id = ?1 ORDER BY pos");
  if (!people) return std::unexpected(people.error());
  people->bind(1, std::string_view(id));
  while (true) {
    auto next = people->step();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    auto name = text_column(*people, 0);
    if (!name) return std::unexpected(name.error());
    auto key = text_column(*people, 1);
    if (!key) return std::unexpected(key.error());
    auto role = text_column(*people, 2);
    if (!role) return std::unexpected(role.error());
    const PersonRole person_role = *role == "organizer" ? PersonRole::organizer
                                   : *role == "attendee" ? PersonRole::attendee
                                                         : PersonRole::participant;
    record.people.push_back(Person{std::move(*name), std::move(*key), person_role});
  }
  return std::optional<MeetingRecord>(std::move(record));
}

}  // namespace zonte::index
