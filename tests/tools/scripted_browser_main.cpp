// The scripted browser as a program, for the headless host's --browser: it takes the
// authorisation URL as its one argument. ARDUN_SCRIPTED_BROWSER_MODE picks the script
// ("success" by default, "wrong_state", "error_reply", "close_at_once", "no_connection",
// "preconnect", "closed_preconnect", "favicon_first");
// ARDUN_SCRIPTED_BROWSER_OUT names a file that receives the listener's answer.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fakes/scripted_browser.hpp"

using ardun::testing::BrowserScript;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  const char* mode_env = std::getenv("ARDUN_SCRIPTED_BROWSER_MODE");
  std::string mode = mode_env ? mode_env : "success";
  BrowserScript script;
  if (mode == "success") script = BrowserScript::success();
  else if (mode == "wrong_state") script = BrowserScript::wrong_state();
  else if (mode == "error_reply") script = BrowserScript::error_reply();
  else if (mode == "close_at_once") script = BrowserScript::close_at_once();
  else if (mode == "no_connection") script = BrowserScript::no_connection();
  else if (mode == "preconnect") script = BrowserScript::preconnect_first();
  else if (mode == "closed_preconnect") script = BrowserScript::closed_preconnect_first();
  else if (mode == "favicon_first") script = BrowserScript::other_request_first();
  else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  auto v = ardun::testing::visit(argv[1], script);
  if (const char* out = std::getenv("ARDUN_SCRIPTED_BROWSER_OUT")) {
    std::ofstream f(std::string(out) + ".tmp", std::ios::binary);
    f << v.response;
    f.close();
    std::rename((std::string(out) + ".tmp").c_str(), out);
  }
  if (!v.error.empty()) std::fprintf(stderr, "scripted browser: %s\n", v.error.c_str());
  return v.error.empty() ? 0 : 1;
}
