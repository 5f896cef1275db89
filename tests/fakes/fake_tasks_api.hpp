#pragma once
// The Google Tasks API v1 on a FakeGoogle, as the client uses it: task lists and tasks in
// memory, pages of a small size (so paging is really exercised), inserts that assign
// ids, patch, move under a parent / after a sibling, delete, and Google's error
// documents on demand. Every request must carry the bearer token given to the fake;
// one without it is answered 401 like Google would. The FakeGoogle logs every request.
//
//   FakeGoogle google;
//   FakeTasksApi api(google);
//   api.add_list("L1", "Inbox");
//   api.add_task("L1", fake_task("t1", "Buy milk"));
//   api.fail_next("PATCH", google_error_reply(500));
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_google_api.hpp"  // google_error_body, google_error_reply

namespace ardun::testing {

struct FakeTask {
  std::string id;
  std::string title;
  std::optional<std::string> notes;
  std::optional<std::string> due;        // as Google keeps it: the date at midnight UTC
  std::string status = "needsAction";
  std::optional<std::string> parent;
  std::optional<std::string> completed;
  bool hidden = false;  // cleared completed tasks: listed only with showHidden
};

inline FakeTask fake_task(std::string id, std::string title) {
  FakeTask t;
  t.id = std::move(id);
  t.title = std::move(title);
  return t;
}

struct FakeTaskList {
  std::string id;
  std::string title;
};

class FakeTasksApi {
 public:
  static constexpr const char* kToken = "fake-tasks-token";

  explicit FakeTasksApi(FakeGoogle& google, std::string base_path = "/tasks/v1");

  void set_access_token(std::string token);
  // Pages hold at most this many entries (or maxResults when smaller).
  void set_page_size(std::size_t lists, std::size_t tasks);

  void add_list(std::string id, std::string title);
  // Appended after the list's other tasks (sibling order among the same parent).
  void add_task(const std::string& list_id, FakeTask task);

  std::vector<FakeTaskList> lists() const;
  // In order; position is the index among siblings.
  std::vector<FakeTask> tasks(const std::string& list_id) const;
  std::optional<FakeTask> task(const std::string& list_id, const std::string& task_id) const;
  // Google's JSON of a task as the fake would answer it.
  Json task_json(const std::string& list_id, const std::string& task_id) const;

  // The next request with this method (any method when empty) gets `reply` instead;
  // queued replies are used in order.
  void fail_next(std::string method, FakeReply reply);
  // Changes the task JSON of every later patch reply (Google answering something else
  // than what was asked).
  void alter_patch_reply(std::function<void(Json&)> alter);

 private:
  struct List {
    FakeTaskList meta;
    std::vector<FakeTask> tasks;  // sibling order among each parent
  };

  FakeReply list_lists(const RecordedRequest& r);
  FakeReply list_tasks(const RecordedRequest& r, const std::string& list);
  FakeReply insert(const RecordedRequest& r, const std::string& list);
  FakeReply patch(const RecordedRequest& r, const std::string& list, const std::string& id);
  FakeReply move(const RecordedRequest& r, const std::string& list, const std::string& id);
  FakeReply remove(const std::string& list, const std::string& id);

  Json task_json_locked(const List& list, const FakeTask& task) const;
  List* find_list(const std::string& id);
  static std::vector<FakeTask>::iterator find_task(List& list, const std::string& id);
  static void place(List& list, FakeTask task, const std::optional<std::string>& parent,
                    const std::optional<std::string>& previous);

  FakeApiGate gate_{kToken};
  mutable std::mutex m_;
  std::size_t list_page_ = 2;
  std::size_t task_page_ = 3;
  std::vector<List> lists_;
  std::size_t next_id_ = 1;
  std::function<void(Json&)> alter_patch_;
};

}  // namespace ardun::testing
