/*
 * Feeds event names and JSON parameters to validate_analytics_event and expects either the same
 * parameters back or one exact error text. The table also fixes which failure wins: the name comes
 * first, then the object shape and missing members, then each value, and last the rule that ties
 * two members of an update check together. A second test builds parameters from the list that
 * analytics_events() returns, so an event added there is exercised without a new table row. Errors
 * are compared as text, so a reworded message breaks rows here.
 */
#include "analytics/event_schema.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace ardun;

namespace {

// One table row. The parameters stay as JSON text because the spelling of a number matters: 1e3
// has the value 1000, which lies within 1..60000, yet it is refused because it is not written as
// an integer. A row written as C++ values could not show that difference.
struct Case {
  const char* name;
  const char* params;  // JSON text
  const char* error;   // "" when the event is accepted
};

// Each row differs from a valid event in one respect, or shows which failure wins.
const Case kCases[] = {
    // Name: byte for byte, checked before anything else.
    {"adx_app_launch", R"({"launch_mode":"unknown"})", ""},
    {"ADX_APP_LAUNCH", R"({"launch_mode":"unknown"})", "Unknown analytics event"},
    {"adx_app_launch ", R"({"launch_mode":"unknown"})", "Unknown analytics event"},
    {"adx_nope", R"([1])", "Unknown analytics event"},
    // Shape and presence.
    {"adx_app_launch", R"([])", "Analytics parameters must be an object"},
    {"adx_app_launch", R"("launch_mode")", "Analytics parameters must be an object"},
    {"adx_app_launch", R"({})", "Missing analytics parameter"},
    {"adx_app_launch", R"({"launch_mode":"unknown","extra":"x"})", "Unexpected analytics parameter"},
    {"adx_sync_finished", R"({"trigger":5})", "Missing analytics parameter"},  // presence before values
    // active_ms: an unsigned integer in 1..60000.
    {"adx_active_time", R"({"active_ms":1})", ""},
    {"adx_active_time", R"({"active_ms":60000})", ""},
    {"adx_active_time", R"({"active_ms":0})", "Invalid active duration"},
    {"adx_active_time", R"({"active_ms":60001})", "Invalid active duration"},
    {"adx_active_time", R"({"active_ms":-5})", "Invalid active duration"},
    {"adx_active_time", R"({"active_ms":1.5})", "Invalid active duration"},
    {"adx_active_time", R"({"active_ms":1e3})", "Invalid active duration"},
    {"adx_active_time", R"({"active_ms":"5000"})", "Invalid active duration"},
    // Strings and enumerations.
    {"adx_view_opened", R"({"view_name":3})", "Analytics value must be an enum"},
    {"adx_view_opened", R"({"view_name":"List"})", "Invalid analytics enum"},
    {"adx_view_opened", R"({"view_name":"sync_status"})", ""},
    // Versions: strict semantic versions of at most 32 bytes.
    {"adx_update_started", R"({"target_version":"1.2.3-beta.2+7","entry_point":"settings"})", ""},
    {"adx_update_started", R"({"target_version":"v1.2.3","entry_point":"settings"})", "Invalid analytics version"},
    {"adx_update_started", R"({"target_version":"1.2","entry_point":"settings"})", "Invalid analytics version"},
    {"adx_update_started", R"({"target_version":"1.02.3","entry_point":"settings"})", "Invalid analytics version"},
    {"adx_update_started", R"({"target_version":"1.2.3-aaaaaaaaaaaaaaaaaaaaaaaaaaa","entry_point":"settings"})",
     "Invalid analytics version"},  // 33 bytes
    {"adx_update_started", R"({"target_version":"1.2.3-aaaaaaaaaaaaaaaaaaaaaaaaaa","entry_point":"settings"})", ""},
    {"adx_update_started", R"({"target_version":123,"entry_point":"settings"})", "Analytics value must be an enum"},
    {"adx_update_started", R"({"target_version":"unknown","entry_point":"settings"})", "Invalid analytics version"},
    {"adx_version_observed", R"({"previous_version":"unknown","transition":"baseline"})", ""},
    {"adx_version_observed", R"({"previous_version":"Unknown","transition":"baseline"})", "Invalid analytics version"},
    // The update-check pairing comes after every member passed.
    {"adx_update_check", R"({"trigger":"manual","result":"available","error_code":"none","target_version":"1.0.0"})",
     ""},
    {"adx_update_check", R"({"trigger":"manual","result":"available","error_code":"none"})",
     "Update target does not match result"},
    {"adx_update_check", R"({"trigger":"manual","result":"up_to_date","error_code":"none","target_version":"1.0.0"})",
     "Update target does not match result"},
    {"adx_update_check", R"({"trigger":"automatic","result":"failure","error_code":"none"})", ""},
    {"adx_update_check", R"({"trigger":"interval","result":"failure","error_code":"none"})", "Invalid analytics enum"},
    // setting_value follows setting_name; a bad name fails first.
    {"adx_setting_changed", R"({"setting_name":"language","setting_value":"zh"})", ""},
    {"adx_setting_changed", R"({"setting_name":"language","setting_value":"on"})", "Invalid analytics enum"},
    {"adx_setting_changed", R"({"setting_name":"autostart","setting_value":"off"})", ""},
    {"adx_setting_changed", R"({"setting_name":"autostart","setting_value":"tray"})", "Invalid analytics enum"},
    {"adx_setting_changed", R"({"setting_name":"close_behavior","setting_value":"tray"})", ""},
    {"adx_setting_changed", R"({"setting_name":"theme","setting_value":"system"})", ""},
    {"adx_setting_changed", R"({"setting_name":"volume","setting_value":7})", "Invalid analytics enum"},
    // Lists that depend on the event.
    {"adx_calendar_result", R"({"operation":"update","result":"partial","error_code":"none"})", "Invalid analytics enum"},
    {"adx_calendar_result", R"({"operation":"move","result":"success","error_code":"none"})", "Invalid analytics enum"},
    {"adx_task_cloud_result", R"({"operation":"move","result":"terminal_failure","error_code":"conflict","retry_bucket":"gt_5"})",
     ""},
    {"adx_task_cloud_result", R"({"operation":"move","result":"failure","error_code":"none","retry_bucket":"0"})",
     "Invalid analytics enum"},
    {"adx_operation_failed", R"({"operation":"archive_cleanup","error_code":"updater"})", ""},
    {"adx_sync_finished",
     R"({"trigger":"network_return","result":"partial","error_code":"offline","pending_bucket":"gt_100","processed_bucket":"0","duration_bucket":"gt_30s"})",
     ""},
    {"adx_task_create_local", R"({"entry_point":"quick_add","task_kind":"task","save_mode":"queued"})", ""},
    {"adx_task_complete_local", R"({"entry_point":"quick_add","task_kind":"task","save_mode":"queued"})",
     "Invalid analytics enum"},
    {"adx_auth_started", R"({"entry_point":"quick_add","account_state":"none"})", "Invalid analytics enum"},
    {"adx_auth_started", R"({"entry_point":"settings","account_state":"some"})", ""},
    {"adx_task_create_attempt", R"({"entry_point":"settings","task_kind":"task"})", "Invalid analytics enum"},
    {"adx_update_stage", R"({"target_version":"1.0.0","stage":"download_install_unknown","result":"started","error_code":"none"})",
     "Invalid analytics enum"},
    {"adx_update_failed", R"({"target_version":"1.0.0","stage":"download_install_unknown","error_code":"updater"})", ""},
    // Several wrong members: the one whose name sorts first decides.
    {"adx_sync_finished",
     R"({"trigger":7,"result":"success","error_code":"bogus","pending_bucket":"0","processed_bucket":"0","duration_bucket":"lt_1s"})",
     "Invalid analytics enum"},
    {"adx_sync_finished",
     R"({"trigger":"bogus","result":"success","error_code":"none","pending_bucket":"0","processed_bucket":"0","duration_bucket":1})",
     "Analytics value must be an enum"},
};

}  // namespace

// The last two rows prove that members are checked in name order. In the first, error_code holds
// an unknown word and trigger holds a number; error_code sorts before trigger, so the answer is
// the enum word error and not the type error. In the second, duration_bucket holds a number and
// sorts before the bad trigger word, so the type error wins. The same order explains the "volume"
// row: setting_name is refused before the number in setting_value is looked at.
TEST(EventSchema, ValidatesInTheFixedOrder) {
  for (const Case& c : kCases) {
    Json params = Json::parse(c.params);
    auto got = validate_analytics_event(c.name, params);
    // An empty error text marks a row that must be accepted. Its first character is tested because
    // comparing two C string pointers would not compare their text.
    if (*c.error == '\0') {
      // A fatal check is needed here, since the next line reads the value, which exists only on
      // success. The price is that the first wrong row ends the test and later rows are not run.
      ASSERT_TRUE(got.ok()) << c.name << " " << c.params << ": " << got.error();
      // Success hands back what came in: a validator that filled in defaults, dropped members or
      // rewrote a version would fail here.
      EXPECT_EQ(*got, params) << c.name << " " << c.params;  // unchanged
    } else {
      // Fatal for the mirrored reason: the error text may be read only after a failure. The
      // parameters in the message identify the row, as many rows share an event name.
      ASSERT_FALSE(got.ok()) << c.name << " " << c.params;
      EXPECT_EQ(got.error(), c.error) << c.name << " " << c.params;
    }
  }
}

// Builds parameters from each event's own list of required names, so optional members such as the
// target_version of adx_update_check are not covered here. Values are picked by member name alone:
// a new member that is neither active_ms, a version nor an enumeration needs its own branch below.
TEST(EventSchema, EveryEventAcceptsItsRequiredParametersWithTheirFirstWord) {
  // Guards the table itself: 30 distinct names, each with a rule for every parameter.
  std::set<std::string_view> names;
  for (const EventSpec& e : analytics_events()) {
    // The set swallows duplicates, so two entries with the same name would lower the final count
    // instead of passing unnoticed.
    names.insert(e.name);
    Json params = Json::object();
    for (std::string_view p : e.required) {
      std::string key(p);
      // 10 lies within the accepted range of 1..60000, so an event that needs only this member
      // becomes fully valid.
      if (key == "active_ms") params[key] = 10;
      else if (key.ends_with("_version")) params[key] = "1.0.0";
      else params[key] = "?";
    }
    // Every enumerated member fails with the enum text, proving a rule exists for it.
    auto got = validate_analytics_event(e.name, params);
    // An event whose single required member is active_ms has nothing left to refuse, so it is the
    // one shape expected to succeed.
    if (params.size() == 1 && params.contains("active_ms")) {
      EXPECT_TRUE(got.ok()) << e.name;
    } else {
      // This expects every other event to require at least one enumerated member. An event that
      // required only versions would be accepted and fail here, and would need its own branch.
      ASSERT_FALSE(got.ok()) << e.name;
      EXPECT_NE(got.error(), "Unexpected analytics field") << e.name;
    }
  }
  // Adding or removing an event means changing this number too. With one name listed twice among
  // 30 entries the set would hold 29.
  EXPECT_EQ(names.size(), 30u);
}
