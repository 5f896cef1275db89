#include "core/sync_errors.hpp"

#include "common/text.hpp"

namespace ardun {

namespace {

struct Marker {
  std::string_view needle;
  std::string_view code;
};

// Checked in this order; the first that occurs decides.
constexpr Marker kMarkers[] = {
    {"http 401", kSyncErrorAuthRequired},
    {"invalid_grant", kSyncErrorAuthRequired},
    {"http 403", kSyncErrorForbidden},
    {"http 404", kSyncErrorNotFound},
    {"无法连接", kSyncErrorOffline},
    {"error sending request", kSyncErrorOffline},
    {"dns", kSyncErrorOffline},
    {"timeout", kSyncErrorOffline},
    {"connection", kSyncErrorOffline},
};

}  // namespace

std::string_view classify_sync_error(std::string_view text) {
  // ASCII lower-casing finds exactly what full Unicode lower-casing would here: no
  // marker holds a 'k' (the Kelvin sign lowers to it), and the only other non-ASCII
  // letter that lowers into ASCII, U+0130, brings a combining dot along that no marker
  // can contain; the one non-ASCII marker has no case.
  const std::string lowered = ascii_lower(text);
  for (const Marker& m : kMarkers)
    if (lowered.find(m.needle) != std::string::npos) return m.code;
  return kSyncErrorOther;
}

std::string sync_failure_message(std::string_view code, std::string_view text) {
  if (text.find(kRemoteUpdateNotConfirmed) != std::string_view::npos)
    return "Google 尚未确认这次修改，已保留本地记录，请稍后重试同步。";
  if (text.find(kRemoteResultUncertain) != std::string_view::npos)
    return "有操作的发送结果需要确认，已保留且暂未重发。";
  std::string prefix;
  if (code == kSyncErrorOffline)
    prefix = "当前网络不可用，已进入离线模式。详情：";
  else if (code == kSyncErrorNotFound)
    prefix = "Google 上的任务或列表不存在，已保留本地缓存。详情：";
  else if (code == kSyncErrorForbidden)
    prefix = "Google Tasks 权限不足，请检查 OAuth scope 和授权账号。详情：";
  else if (code == kSyncErrorAuthRequired)
    prefix = "登录已失效，请重新登录。详情：";
  else
    prefix = "同步失败：";
  return prefix + std::string(text);
}

}  // namespace ardun
