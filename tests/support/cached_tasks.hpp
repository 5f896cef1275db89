#pragma once
// A cache of many ordinary tasks in 20 lists, written straight into an account's store:
// what the snapshot benchmarks read and the desktop memory measurement shows.
#include "common/result.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun::testing {

// `count` tasks spread over lists "list-0" … "list-19", in one transaction: some with
// notes, a due date, a parent or completed, each with a position.
Status fill_cached_tasks(sqlite::Connection& conn, int count);

}  // namespace ardun::testing
