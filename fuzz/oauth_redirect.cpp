// The request that the browser sends to the sign-in listener, as the bytes of one receive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "google_tasks/oauth_redirect_listener.hpp"
#include "google_tasks/oauth_sign_in.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One receive brings at most this much.
  if (size > ardun::kRedirectReadLimit) return 0;
  auto query = ardun::read_redirect_query(std::string_view(reinterpret_cast<const char*>(data), size));
  if (query.ok()) (void)ardun::judge_redirect_query(*query, "state");
  return 0;
}
