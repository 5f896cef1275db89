/*
 * Fills the store with repeatable rows: the same count gives the same lists and tasks, since the
 * fields are computed from the loop index. The lists go in before the tasks that name them, and
 * the commit is reached when no insert has failed.
 */
#include "support/cached_tasks.hpp"

#include <cstdio>
#include <string>

#include "sync_engine/cache_rows.hpp"

namespace ardun::testing {

Status fill_cached_tasks(sqlite::Connection& conn, int count) {
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate));
  for (int l = 0; l < 20; ++l)
    ARDUN_TRY(conn.exec("INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES ('list-" + std::to_string(l) +
                        "', 'List " + std::to_string(19 - l) + "', '{}', '1')"));
  for (int i = 0; i < count; ++i) {
    TaskRecord t;
    t.id = "MTIzNDU2Nzg5MDEyMzQ1" + std::to_string(100000 + i);
    t.task_list_id = "list-" + std::to_string(i % 20);
    t.title = "Task number " + std::to_string(i) + " with an ordinary title";
    if (i % 3 == 0) t.notes = "Some notes that the user wrote down for this task, line one\nline two";
    if (i % 4 == 0) t.due = "2024-05-01T00:00:00.000Z";
    t.completed = i % 5 == 0;
    t.status = t.completed ? "completed" : "needsAction";
    if (t.completed) t.completed_at = "2024-04-01T10:00:00.000Z";
    if (i % 7 == 0) t.parent = "MTIzNDU2Nzg5MDEyMzQ1" + std::to_string(100000 + i - 1);
    char position[24];
    // Multiplying scatters the positions, so they do not follow insertion order: task 1 gets 7919,
    // task 127 gets 1005713 - 1000003 = 5710. The zero padding makes text order equal number
    // order.
    std::snprintf(position, sizeof position, "%020d", (i * 7919) % 1000003);
    t.position = position;
    ARDUN_TRY(upsert_task_row(conn, t));
  }
  return tx.commit();
}

}  // namespace ardun::testing
