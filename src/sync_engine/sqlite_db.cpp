#include "sync_engine/sqlite_db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace ardun::sqlite {

int read_write_create_flags() {
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
}

int read_only_flags() { return SQLITE_OPEN_READONLY; }

namespace {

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

}  // namespace

Connection::~Connection() { close(); }

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

void Connection::close() {
  if (db_) {
    // Unfinalised statements would keep the handle alive; v2 closes once they go.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  // SQLite would create the file 0644; its WAL and SHM files take the database's mode.
  const std::string& name = path.native();
  if ((flags & SQLITE_OPEN_CREATE) && !name.empty() && name != ":memory:" && !name.starts_with("file:")) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = message_of(db, rc);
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

Status Connection::exec(const std::string& sql) {
  char* raw = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &raw);
  if (rc != SQLITE_OK) {
    std::string text = raw ? std::string(raw) : message_of(db_, rc);
    sqlite3_free(raw);
    return err(std::move(text));
  }
  return {};
}

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

std::int64_t Connection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return err(message_of(conn.handle(), rc));
  if (!stmt) return err("not an SQL statement");
  return Statement(conn.handle(), stmt);
}

Error Statement::bind_error(int rc) const { return err(message_of(db_, rc)); }

Status Statement::bind_text(int index, std::string_view value) {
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

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(message_of(db_, rc));
}

Status Statement::run() {
  while (true) {
    ARDUN_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

Error Statement::type_error(int index, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return err(std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(stmt_, index)) +
             " at index: " + std::to_string(index) + ", name: " + (name ? name : "") + " (expected " + wanted +
             ")");
}

Result<std::string> Statement::column_text(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return type_error(index, "Text");
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::optional<std::string>();
  ARDUN_ASSIGN(auto text, column_text(index));
  return std::optional<std::string>(std::move(text));
}

Result<std::int64_t> Statement::column_int64(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return type_error(index, "Integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<Transaction> Transaction::begin(Connection& conn, Kind kind) {
  ARDUN_TRY(conn.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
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
  Connection* conn = std::exchange(conn_, nullptr);
  Status s = conn->exec("COMMIT");
  if (!s.ok()) {
    sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return s;
}

Result<std::string> query_single_text(Connection& conn, std::string_view sql) {
  ARDUN_ASSIGN(auto stmt, Statement::prepare(conn, sql));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return err(std::string(kNoRowsText));
  return stmt.column_text(0);
}

Result<std::int64_t> query_single_int64(Connection& conn, std::string_view sql) {
  ARDUN_ASSIGN(auto stmt, Statement::prepare(conn, sql));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return err(std::string(kNoRowsText));
  return stmt.column_int64(0);
}

}  // namespace ardun::sqlite
