/*
 * Checks the two steps from a failed sync to the text a user reads: classify_sync_error turns an
 * error text into a code, and sync_failure_message turns a code and the text into a message. Both
 * tests walk a table, compare for exact equality and print the input on a mismatch.
 */
#include "core/sync_errors.hpp"

#include <gtest/gtest.h>

using namespace ardun;

TEST(SyncErrors, FirstMarkerInTheLowerCasedTextDecides) {
  struct Case {
    std::string text;
    std::string_view code;
  };
  // The HTTP status markers are tried before the network ones: the 403 row also holds dns, and the
  // 404 row holds dns, timeout and connection, yet neither gives offline.
  const Case cases[] = {
      {"获取任务列表失败：HTTP 401 Unauthorized，{}", "auth_required"},
      {"Google authorization expired or was revoked. Please sign in again. Details: INVALID_GRANT", "auth_required"},
      {"更新任务失败：HTTP 403 Forbidden，{\"error\":\"dns\"}", "forbidden"},
      {"删除任务失败：HTTP 404 Not Found，dns timeout connection", "not_found"},
      // 401 comes first even when 404 appears earlier in the text.
      {"HTTP 404 then HTTP 401", "auth_required"},
      {"创建任务失败：无法连接 Google 服务：error sending request for url", "offline"},
      {"Error Sending Request", "offline"},
      {"DNS lookup failed", "offline"},
      {"operation TimeOut", "offline"},
      {"Connection reset by peer", "offline"},
      {"HTTP 500 Internal Server Error", "error"},
      {"http 4010", "auth_required"},  // a plain substring test
      {"REMOTE_UPDATE_NOT_CONFIRMED", "error"},
      {"REMOTE_RESULT_UNCERTAIN: interrupted operation; retained without automatic resend", "error"},
      {"database is locked", "error"},
      {"", "error"},
      // Letters that are not ASCII do not stand in for the markers' letters.
      {"tİmeout", "error"},
      {"ＤＮＳ", "error"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_sync_error(c.text), c.code) << c.text;
}

TEST(SyncErrors, UserMessagesByteForByte) {
  struct Case {
    std::string_view code;
    std::string text;
    std::string message;
  };
  // Without a REMOTE_ marker the message is a prefix chosen by the code, followed by the text
  // unchanged. With a marker the text is left out. A code with no prefix of its own, such as
  // "something else", gets the one for error, and an empty text leaves the prefix ending in its
  // colon.
  const Case cases[] = {
      {"error", "patch: REMOTE_UPDATE_NOT_CONFIRMED", "Google 尚未确认这次修改，已保留本地记录，请稍后重试同步。"},
      // The confirmation marker wins over the uncertain one and over any code.
      {"offline", "REMOTE_RESULT_UNCERTAIN and REMOTE_UPDATE_NOT_CONFIRMED",
       "Google 尚未确认这次修改，已保留本地记录，请稍后重试同步。"},
      {"offline", "REMOTE_RESULT_UNCERTAIN: 1 operation", "有操作的发送结果需要确认，已保留且暂未重发。"},
      // Markers are matched with their case.
      {"error", "remote_result_uncertain", "同步失败：remote_result_uncertain"},
      {"offline", "dns", "当前网络不可用，已进入离线模式。详情：dns"},
      {"not_found", "HTTP 404", "Google 上的任务或列表不存在，已保留本地缓存。详情：HTTP 404"},
      {"forbidden", "HTTP 403", "Google Tasks 权限不足，请检查 OAuth scope 和授权账号。详情：HTTP 403"},
      {"auth_required", "HTTP 401", "登录已失效，请重新登录。详情：HTTP 401"},
      {"error", "disk I/O error", "同步失败：disk I/O error"},
      {"something else", "", "同步失败："},
  };
  for (const Case& c : cases) EXPECT_EQ(sync_failure_message(c.code, c.text), c.message) << c.code << " " << c.text;
}
