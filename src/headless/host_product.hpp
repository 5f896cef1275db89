#pragma once
// Host requests of the maker account, for tests only:
//   {"host":"product_request","method":M,"path":P,"bearer":T|null,"body":TEXT|null}
//       one call to the product service at the resolved address; answers
//       {"data":D,"request_id":R} or {"error":{"code","request_id","retry_after",
//       "local_failure","requires_reauthentication","refresh_uncertain"}}
//   {"host":"product_restore"} runs the start-up restore once more; answers its status, or
//       {"error":TEXT}
//   {"host":"clock"} optional "set_system_now":UNIX_SECONDS|null (pins or frees the wall
//       clock first); answers {"system_now":UNIX_SECONDS,"sleeps_ms":[...]}
#include <string>

#include "common/json.hpp"
#include "headless/host_output.hpp"
#include "headless/host_setup.hpp"
#include "product_identity/product_api.hpp"

namespace ardun::headless {

// True when `op` is one of these (answered here, possibly later from the blocking pool).
bool product_host_request(App& app, HostServices& services, HostOutput& out, const Json& id, const std::string& op,
                          const Json& message);

OrderedJson product_api_error_json(const ProductApiError& error);

}  // namespace ardun::headless
