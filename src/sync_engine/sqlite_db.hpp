#pragma once
// A thin RAII layer over the sqlite3 C API. Every failure is a Result carrying SQLite's
// own message text unchanged, so callers can pass it on as their answer.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ardun::sqlite {

// Read-write, create, URI and no-mutex: each connection serves one thread only.
int read_write_create_flags();
// SQLite's read-only flag alone.
int read_only_flags();

// The text for a single-row query that found no row.
inline constexpr std::string_view kNoRowsText = "Query returned no rows";

class Connection;
struct StatementCache;

// Where a dropped connection goes in place of being closed: a pool that may keep it.
class ConnectionHome {
 public:
  virtual ~ConnectionHome() = default;
  virtual void take_back(Connection conn) = 0;
};

// Every connection keeps its prepared statements: Statement::prepare hands out a kept one
// for the same text, and a finished Statement goes back reset, its bindings cleared.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static Result<Connection> open(const std::filesystem::path& path, int flags);

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  // Closes for good, also when the connection has a home.
  void close();
  // Dropping this connection hands it to `home` from now on.
  void set_home(std::shared_ptr<ConnectionHome> home) { home_ = std::move(home); }
  // No transaction open and no statement mid-step: safe to hand to another user.
  bool is_idle() const;

  Status set_busy_timeout_ms(int ms);
  // Runs one or more statements separated by semicolons; result rows are dropped.
  Status exec(const std::string& sql);
  // The message of the connection's latest failure.
  std::string last_error() const;
  // The rowid of this connection's latest successful INSERT (0 before any).
  std::int64_t last_insert_rowid() const;
  // Rows changed by the latest finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

 private:
  friend class Statement;
  explicit Connection(sqlite3* db);
  void release();  // back to its home when it has one and is idle, else closed
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> statements_;
  std::shared_ptr<ConnectionHome> home_;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  static Result<Statement> prepare(Connection& conn, std::string_view sql);

  // Parameters count from 1, as in SQL's ?1.
  Status bind_text(int index, std::string_view value);
  Status bind_optional_text(int index, const std::optional<std::string>& value);
  Status bind_int64(int index, std::int64_t value);
  Status bind_null(int index);

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done, for statements that return no rows of interest.
  Status run();
  // Ready to step again from the start; the bindings stay.
  void reset();

  // Column readers are strict about type: a value of another storage class is an error.
  bool column_is_null(int index) const;
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::string>> column_optional_text(int index) const;
  Result<std::int64_t> column_int64(int index) const;
  // The text in place, valid until the next step, reset or column read of this row.
  Result<std::string_view> column_text_view(int index) const;
  // As above; null stays std::nullopt.
  Result<std::optional<std::string_view>> column_optional_text_view(int index) const;
  // Any value as its storage class and bytes, for telling equal sort keys apart: text
  // and blobs in place, numbers as SQLite's text of them, null as no bytes.
  struct RawValue {
    int storage_class = 0;
    std::string_view bytes;
  };
  RawValue column_raw(int index) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> home)
      : db_(db), stmt_(stmt), home_(std::move(home)) {}
  void release();
  Error bind_error(int rc) const;
  Error type_error(int index, const char* wanted) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<StatementCache> home_;  // where the statement goes back when done
};

// Begins a transaction; dropping the guard without commit() rolls it back.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  static Result<Transaction> begin(Connection& conn, Kind kind = Kind::Deferred);
  Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_ = nullptr;
};

// Runs a query expected to give one row with one text value.
Result<std::string> query_single_text(Connection& conn, std::string_view sql);
Result<std::int64_t> query_single_int64(Connection& conn, std::string_view sql);

}  // namespace ardun::sqlite
