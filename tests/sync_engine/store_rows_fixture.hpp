#pragma once
// Rows written straight into an account store, for the readers' tests.
#include <string>

#include "cache_fixture.hpp"

namespace ardun::testing {

struct QueueRowSeed {
  std::string status = "waiting";
  std::string operation = "update_task";
  std::string task_id = "'t1'";   // SQL literal: 'x' or NULL
  std::string local_id = "NULL";  // SQL literal
  std::string task_title = "NULL";
  std::string payload = "{}";
};

// Operation ids are the row's position in the call sequence, so every row is unique.
inline void insert_queue_row(sqlite::Connection& conn, const QueueRowSeed& row) {
  static int next = 0;
  exec_or_fail(conn,
               "INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, task_title, payload_json, "
               "created_at, sync_status, operation_id) VALUES ('" +
                   row.operation + "', " + row.local_id + ", 'L1', " + row.task_id + ", " + row.task_title + ", '" +
                   quote_sql_literal(row.payload) + "', '100', '" + row.status + "', 'op-" +
                   std::to_string(++next) + "')");
}

inline void insert_queue_rows(sqlite::Connection& conn, std::initializer_list<const char*> statuses) {
  for (const char* s : statuses) insert_queue_row(conn, QueueRowSeed{.status = s});
}

}  // namespace ardun::testing
