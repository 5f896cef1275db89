// Test host: the whole native core on the in-memory platform, speaking JSON lines on
// stdin and stdout (see host_session.hpp). Not part of the product.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "common/process_exit.hpp"
#include "headless/frontend_server.hpp"
#include "headless/host_options.hpp"
#include "headless/host_output.hpp"
#include "headless/host_session.hpp"
#include "headless/host_setup.hpp"

int main(int argc, char** argv) {
  using namespace ardun;
  using namespace ardun::headless;
  std::signal(SIGPIPE, SIG_IGN);  // a reader that went away must not kill the host mid-line
  static HostOutput out(stdout);

  auto options = parse_host_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "ardun-headless: %s\n%s", options.error().c_str(), host_usage_text());
    out.exit(2);
    exit_process(2);
  }
  auto core = build_host_core(*options, out);
  if (!core) {
    std::fprintf(stderr, "ardun-headless: setup failed: %s\n", core.error().c_str());
    out.exit(101);
    exit_process(101);
  }
  // Kept for the life of the process: worker threads may still be live at exit.
  static HostCore host = std::move(core).value();
  static HostSession session(*host.app, *host.services, out);
  static std::unique_ptr<FrontendServer> server;
  if (options->serve_frontend) {
    auto started = FrontendServer::start(*host.app, *host.services, *options->serve_frontend,
                                         [] { session.end_if_exit_requested(); });
    if (!started) {
      std::fprintf(stderr, "ardun-headless: serving the front end failed: %s\n", started.error().c_str());
      out.exit(101);
      exit_process(101);
    }
    server = std::move(started).value();
    out.serving(server->page_url());
  }
  out.ready();

  std::string line;
  while (std::getline(std::cin, line)) session.handle_line(line);
  session.finish();
  out.exit(0);
  exit_process(0);
}
