/*
 * Translates task changes and account expectations between JSON and structs. Each record table
 * ties a member name to a struct field, and the readers hand the tables to the shared JSON reader.
 * The serializers write the same member names by hand, so a payload produced here can be parsed
 * back into an equal struct. A name changed in a table must therefore change in its serializer as
 * well, and text queued under the old name would no longer match.
 */
#include "sync_engine/task_changes.hpp"

namespace ardun {

// The table is a function-local static: built on the first call, with thread-safe initialization,
// and shared by later calls. The returned reference can be kept without copying the table.
const json::Record<CreateTaskInput>& create_task_input_record() {
  using R = CreateTaskInput;
  static const json::Record<R> r{"CreateTaskInput",
                                 {
                                     json::required_text("task_list_id", &R::task_list_id),
                                     json::required_text("title", &R::title),
                                     json::optional_text("notes", &R::notes),
                                     json::optional_text("due", &R::due),
                                     json::optional_text("parent", &R::parent),
                                     json::optional_text("previous", &R::previous),
                                 }};
  return r;
}

const json::Record<UpdateTaskInput>& update_task_input_record() {
  using R = UpdateTaskInput;
  // Only the two ids are required. {"task_list_id":"a","task_id":"b","notes":""} yields notes
  // holding an empty string, while title, due and status stay absent.
  static const json::Record<R> r{"UpdateTaskInput",
                                 {
                                     json::required_text("task_list_id", &R::task_list_id),
                                     json::required_text("task_id", &R::task_id),
                                     json::optional_text("title", &R::title),
                                     json::optional_text("notes", &R::notes),
                                     json::optional_text("due", &R::due),
                                     json::optional_text("status", &R::status),
                                 }};
  return r;
}

const json::Record<MoveTaskInput>& move_task_input_record() {
  using R = MoveTaskInput;
  // A move with neither parent nor previous is still a valid record, since only the two ids are
  // required.
  static const json::Record<R> r{"MoveTaskInput",
                                 {
                                     json::required_text("task_list_id", &R::task_list_id),
                                     json::required_text("task_id", &R::task_id),
                                     json::optional_text("parent", &R::parent),
                                     json::optional_text("previous", &R::previous),
                                 }};
  return r;
}

const json::Record<AccountExpectation>& account_expectation_record() {
  using R = AccountExpectation;
  static const json::Record<R> r{"AccountExpectation",
                                 {
                                     json::required_text("google_data_sub", &R::google_data_sub),
                                     json::required_u64("account_generation", &R::account_generation),
                                 },
                                 json::Unknown::refuse};
  return r;
}

const json::Record<GoogleAccountExpectation>& google_account_expectation_record() {
  using R = GoogleAccountExpectation;
  // The fields equal those of AccountExpectation, but Unknown::refuse is not passed here. That
  // difference is why the two cannot share one table.
  static const json::Record<R> r{"GoogleAccountExpectation",
                                 {
                                     json::required_text("google_data_sub", &R::google_data_sub),
                                     json::required_u64("account_generation", &R::account_generation),
                                 }};
  return r;
}

const json::Record<MutationOptions>& mutation_options_record() {
  using R = MutationOptions;
  // Neither member is required, so an empty object is accepted and gives no entry point and
  // suppress false.
  static const json::Record<R> r{"MutationOptions",
                                 {
                                     json::defaulted("entry_point", &R::entry_point, json::text),
                                     json::defaulted("suppress", &R::suppress, json::boolean),
                                 },
                                 json::Unknown::refuse};
  return r;
}

Result<AccountExpectation> deserialize_account_expectation(const Json& value) {
  return json::read_value(value, account_expectation_record());
}

// Reads the raw text instead of a Json tree: a tree keeps one member per name, so a duplicate
// could no longer be noticed and refused.
Result<CreateTaskInput> parse_create_task_payload(std::string_view text) {
  return json::read_text(text, create_task_input_record());
}

Result<UpdateTaskInput> parse_update_task_payload(std::string_view text) {
  return json::read_text(text, update_task_input_record());
}

Result<MoveTaskInput> parse_move_task_payload(std::string_view text) {
  return json::read_text(text, move_task_input_record());
}

// The order of the assignments does not shape the stored text; its members come out as due, notes,
// parent, previous, task_list_id, title. Absent notes are written as null and read back as absent,
// while empty notes are written as "" and read back as "".
Json serialize_create_payload(const CreateTaskInput& in) {
  Json out = Json::object();
  out["task_list_id"] = in.task_list_id;
  out["title"] = in.title;
  out["notes"] = json_or_null(in.notes);
  out["due"] = json_or_null(in.due);
  out["parent"] = json_or_null(in.parent);
  out["previous"] = json_or_null(in.previous);
  return out;
}

// The null for an absent member has to stay distinct from an empty string: null reads back as
// "leave unchanged", "" as a new value.
Json serialize_update_payload(const UpdateTaskInput& in) {
  Json out = Json::object();
  out["task_list_id"] = in.task_list_id;
  out["task_id"] = in.task_id;
  out["title"] = json_or_null(in.title);
  out["notes"] = json_or_null(in.notes);
  out["due"] = json_or_null(in.due);
  out["status"] = json_or_null(in.status);
  return out;
}

Json serialize_move_payload(const MoveTaskInput& in) {
  Json out = Json::object();
  out["task_list_id"] = in.task_list_id;
  out["task_id"] = in.task_id;
  out["parent"] = json_or_null(in.parent);
  out["previous"] = json_or_null(in.previous);
  return out;
}

}  // namespace ardun
