#include "google_tasks/task_reads.hpp"

#include "google_tasks/google_api.hpp"
#include "core/app.hpp"

namespace ardun {

Result<std::vector<TaskListRecord>> list_google_task_lists(App& app, GoogleTasksState& state) {
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  GoogleListing listing{kListTaskListsOperation, app.config().google.tasks_base + "/users/@me/lists",
                        {{"maxResults", "1000"}}};
  return read_google_pages(session, listing, task_lists_response_record(), map_google_task_list_item);
}

Result<std::vector<TaskRecord>> list_google_tasks(App& app, GoogleTasksState& state, std::string task_list_id) {
  ARDUN_ASSIGN(std::string list, google_path_id(kListTasksOperation, task_list_id));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  GoogleListing listing{kListTasksOperation,
                        app.config().google.tasks_base + "/lists/" + list + "/tasks",
                        {{"showCompleted", "true"}, {"showHidden", "true"}, {"maxResults", "100"}}};
  return read_google_pages(session, listing, tasks_response_record(), [&](GoogleTaskItem item) {
    return map_google_task_item(std::move(item), task_list_id);
  });
}

}  // namespace ardun
