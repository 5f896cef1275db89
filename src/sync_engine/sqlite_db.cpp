/*
 * Wraps SQLite handles, statements and transactions in movable owners that report failures as
 * results. A connection shares its statement cache with the statements it hands out: prepare takes
 * an idle one out of the cache, and dropping the Statement puts it back or finalises it. Closing
 * the connection clears the cache's handle, which tells statements still in use not to return.
 * Transactions run BEGIN and COMMIT through the same cache and roll back unless committed. A
 * dropped connection goes to its home if it has one and is idle; otherwise it is closed.
 */
#include "sync_engine/sqlite_db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <utility>

namespace ardun::sqlite {

// The URI flag makes SQLite read names starting with "file:" as URIs, which is why open() does not
// create a file for those itself.
int read_write_create_flags() {
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
}

int read_only_flags() { return SQLITE_OPEN_READONLY; }

namespace {

// A failed open can leave no handle at all, and then the result code's general text has to do.
// With a handle, read the message before closing it, since the text belongs to the handle.
std::string message_of(sqlite3* db, int rc) {
  if (db) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Together with std::equal_to<> this lets the cache be searched by string_view without building a
// std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Statements kept per connection; texts built at run time could fill it, so it stops
// keeping more past a bound.
constexpr std::size_t kMaxKeptStatements = 64;

}  // namespace

// Holds statements that nobody is using. One that is handed out leaves the map, so two live
// statements with the same text are separate objects and do not disturb each other's position or
// bindings.
struct StatementCache {
  sqlite3* db = nullptr;  // null once the connection closed: statements then finalise
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> idle;

  ~StatementCache() { finalize_all(); }
  void finalize_all() {
    for (auto& [text, stmt] : idle) sqlite3_finalize(stmt);
    idle.clear();
  }
};

Connection::Connection(sqlite3* db) : db_(db), statements_(std::make_shared<StatementCache>()) {
  statements_->db = db;
}

Connection::~Connection() { release(); }

void Connection::release() {
  // The home is moved out first, so the connection arrives there without one. Otherwise a pool
  // would be kept alive by its own idle connections, and dropping one there would hand it back
  // again. Whoever lends it out must call set_home anew.
  if (db_ && home_ && is_idle()) {
    auto home = std::move(home_);
    home->take_back(std::move(*this));
    return;
  }
  close();
}

// Statements hold the SQLite handle and the shared cache, not this object's address, so they stay
// valid across a move. A Transaction does hold the address, so do not move a connection while one
// is open.
Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      statements_(std::move(o.statements_)),
      home_(std::move(o.home_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // The connection held so far goes home or is closed before its members are overwritten. The
    // self-check keeps an assignment to itself from giving away its own handle.
    release();
    db_ = std::exchange(o.db_, nullptr);
    statements_ = std::move(o.statements_);
    home_ = std::move(o.home_);
  }
  return *this;
}

void Connection::close() {
  home_.reset();
  if (statements_) {
    // Idle statements go first so that they do not hold the handle open. Clearing db then makes
    // any Statement still out finalise itself instead of returning to this cache. A second close()
    // finds nothing left to do.
    statements_->finalize_all();
    statements_->db = nullptr;
    statements_.reset();
  }
  if (db_) {
    // Statements still out keep the handle alive; v2 closes once they go.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool Connection::is_idle() const {
  // Autocommit is off exactly while a transaction is open. Kept statements pass the check below
  // because they were reset when they came back.
  if (!db_ || !sqlite3_get_autocommit(db_)) return false;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
    if (sqlite3_stmt_busy(s)) return false;
  return true;
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  // SQLite would create the file 0644; its WAL and SHM files take the database's mode.
  const std::string& name = path.native();
  if ((flags & SQLITE_OPEN_CREATE) && !name.empty() && name != ":memory:" && !name.starts_with("file:")) {
    // O_EXCL leaves an existing file and its mode alone. A failure here is ignored because
    // sqlite3_open_v2 reports the real problem. The descriptor is closed before SQLite opens the
    // file, as closing one later would drop the process's POSIX locks on it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = message_of(db, rc);
    // SQLite usually gives a handle even when opening fails, and it must still be closed. A null
    // handle is accepted as well.
    sqlite3_close_v2(db);
    return err(std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Status Connection::set_busy_timeout_ms(int ms) {
  int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return err(message_of(db_, rc));
  return {};
}

// Compiles the text anew on each call, past the statement cache. It stops at the first statement
// that fails; outside a transaction, the ones before it stay in effect.
Status Connection::exec(const std::string& sql) {
  char* raw = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &raw);
  if (rc != SQLITE_OK) {
    // The message is SQLite's own allocation, so it is copied before being freed.
    std::string text = raw ? std::string(raw) : message_of(db_, rc);
    sqlite3_free(raw);
    return err(std::move(text));
  }
  return {};
}

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

std::int64_t Connection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

Statement::~Statement() { release(); }

// Resetting ends any read the statement still holds open, and clearing the bindings keeps one
// user's values from reaching the next. With 63 statements idle this one is kept as the 64th; the
// one after it is finalised. It is also finalised when an equal text is already idle, because
// try_emplace then inserts nothing.
void Statement::release() {
  if (!stmt_) return;
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  auto home = std::move(home_);
  if (home && home->db && home->idle.size() < kMaxKeptStatements) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The text is the statement's own, so a kept one is found by what it runs.
    if (home->idle.try_emplace(sqlite3_sql(stmt), stmt).second) return;
  }
  sqlite3_finalize(stmt);
}

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)), home_(std::move(o.home_)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    release();
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
    home_ = std::move(o.home_);
  }
  return *this;
}

// A kept statement is found by its exact text, so a difference in spacing compiles a new one.
// SQLite recompiles a kept statement by itself when the schema has changed since.
Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
  auto& cache = conn.statements_;
  if (cache) {
    if (auto it = cache->idle.find(sql); it != cache->idle.end()) {
      sqlite3_stmt* kept = it->second;
      cache->idle.erase(it);
      return Statement(conn.handle(), kept, cache);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(conn.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, &tail);
  if (rc != SQLITE_OK) return err(message_of(conn.handle(), rc));
  // Empty text or a mere comment compiles without error but yields no statement.
  if (!stmt) return err("not an SQL statement");
  // Only a text that is exactly one statement can be found again by its text.
  const bool whole = tail == sql.data() + sql.size();
  return Statement(conn.handle(), stmt, whole ? cache : nullptr);
}

Error Statement::bind_error(int rc) const { return err(message_of(db_, rc)); }

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so the caller's text may go away
  // before the statement runs. A statement that is mid-step refuses new bindings until reset.
  int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return bind_error(rc);
  return {};
}

Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  if (!value) return bind_null(index);
  return bind_text(index, *value);
}

Status Statement::bind_int64(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return bind_error(rc);
  return {};
}

Status Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return bind_error(rc);
  return {};
}

// Anything but a row or the end is an error, a busy database included. Stepping again after the
// end starts the statement over with the same bindings.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(message_of(db_, rc));
}

// Going on to the end matters: outside a transaction a write commits as the statement finishes, so
// a failing commit shows up here too.
Status Statement::run() {
  while (true) {
    ARDUN_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

void Statement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

// Call this before any conversion of the value, since the type is read again here. A null payload
// in the third column reads "Invalid column type Null at index: 2, name: payload_json (expected
// Text)".
Error Statement::type_error(int index, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return err(std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, index)) +
             " at index: " + std::to_string(index) + ", name: " + (name ? name : "") + " (expected " + wanted +
             ")");
}

Result<std::string> Statement::column_text(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return type_error(index, "Text");
  // The text is fetched before its size, because the byte count refers to the form last fetched.
  // Using the size keeps embedded zero bytes.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
}

// The views read the column's value once: each sqlite3_column_* call has its own entry
// and exit work, and a snapshot reads ten columns of every task.
Result<std::string_view> Statement::column_text_view(int index) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, index);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return type_error(index, "Text");
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  int size = sqlite3_value_bytes(value);
  return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size));
}

// The class is read before the bytes, since fetching a number as text converts it. The integer 42
// and the text "42" thus give the same bytes but different classes. Blobs are fetched as blobs and
// so stay unconverted.
Statement::RawValue Statement::column_raw(int index) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, index);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return {type, {}};
  const void* bytes =
      type == SQLITE_BLOB ? sqlite3_value_blob(value) : static_cast<const void*>(sqlite3_value_text(value));
  const int size = sqlite3_value_bytes(value);
  return {type, std::string_view(bytes ? static_cast<const char*>(bytes) : "", static_cast<std::size_t>(size))};
}

Result<std::optional<std::string_view>> Statement::column_optional_text_view(int index) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, index);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return std::optional<std::string_view>();
  if (type != SQLITE_TEXT) return type_error(index, "Text");
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  int size = sqlite3_value_bytes(value);
  return std::optional<std::string_view>(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size)));
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::optional<std::string>();
  ARDUN_ASSIGN(auto text, column_text(index));
  return std::optional<std::string>(std::move(text));
}

Result<std::int64_t> Statement::column_int64(int index) const {
  // No conversion is tried: a real 3.0 or the text "3" is an error, not 3.
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return type_error(index, "Integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

namespace {
// Through kept statements: a local change is a handful of statements, and preparing
// its BEGIN and COMMIT anew each time is a good part of it.
Status run_kept(Connection& conn, std::string_view sql) {
  ARDUN_ASSIGN(auto stmt, Statement::prepare(conn, sql));
  return stmt.run();
}
}  // namespace

// SQLite does not nest BEGIN, so a second one on the same connection fails. Immediate takes the
// write lock here; Deferred takes its locks when the first statement needs them. The guard keeps
// the connection's address, so the connection must outlive it.
Result<Transaction> Transaction::begin(Connection& conn, Kind kind) {
  ARDUN_TRY(run_kept(conn, kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ && conn_->is_open()) {
    // A failed statement may already have ended the transaction; then this is a no-op.
    sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Status Transaction::commit() {
  if (!conn_) return err("transaction already finished");
  // Letting go of the connection first means the destructor does nothing afterwards, however the
  // commit ends, and a second commit() is an error.
  Connection* conn = std::exchange(conn_, nullptr);
  Status s = run_kept(*conn, "COMMIT");
  if (!s.ok()) {
    // A COMMIT that fails, for example on a busy database, can leave the transaction open, and the
    // connection would then not count as idle. The status already holds the COMMIT's own message,
    // so the rollback does not replace it.
    sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return s;
}

Result<std::string> query_single_text(Connection& conn, std::string_view sql) {
  ARDUN_ASSIGN(auto stmt, Statement::prepare(conn, sql));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return err(std::string(kNoRowsText));
  // The text is copied out before the statement goes back to the cache. Further rows are not
  // looked at.
  return stmt.column_text(0);
}

Result<std::int64_t> query_single_int64(Connection& conn, std::string_view sql) {
  ARDUN_ASSIGN(auto stmt, Statement::prepare(conn, sql));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return err(std::string(kNoRowsText));
  return stmt.column_int64(0);
}

}  // namespace ardun::sqlite
