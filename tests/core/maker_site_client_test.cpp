/*
 * Drives the service HTTP client against a fake site that lives as long as one test. The tests
 * script a reply for a path, send a GET through a client built from the fixture's options, and
 * check the reply, the parsed JSON or the error code. A script has to be in place before its
 * request goes out.
 */
#include "core/maker_site_client.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_maker_site.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"

using namespace ardun;
using namespace ardun::testing;
using namespace std::chrono_literals;

namespace {

class MakerSiteClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a fake that did not start is not
  // taken for a client error.
  void SetUp() override { ASSERT_TRUE(site.started()); }

  // Requests still name kMakerOrigin; connect_to only moves the connection to the fake, which is
  // why the fake sees maker.test as the Host.
  ServiceClientOptions options(std::chrono::milliseconds timeout = 15s) {
    AppConfig config;
    config.extra_ca_file = site.certificates().ca_file;
    config.connect_to = {site.connect_to()};
    return ServiceClientOptions::from(config, timeout);
  }
  // The client is local to this call, so the reply has to stay readable after the client is gone;
  // body_of reads its chunks in that state.
  Result<ServiceReply> get(const std::string& path, std::chrono::milliseconds timeout = 15s) {
    auto client = build_service_http_client(options(timeout));
    if (!client.ok()) return std::move(client).take_error();
    return client->send(ServiceRequest::get(std::string(kMakerOrigin) + path));
  }
  Result<std::string> body_of(const std::string& path, std::chrono::milliseconds timeout = 15s) {
    ARDUN_ASSIGN(auto reply, get(path, timeout));
    std::string all;
    while (true) {
      ARDUN_ASSIGN(std::string_view chunk, reply.read_chunk());
      // An empty chunk marks the end of the body, so the loop needs no length.
      if (chunk.empty()) return all;
      all += chunk;
    }
  }

  TempDir dir;
  // Must come after dir: it is built from dir.path(), and members are destroyed in reverse order,
  // so the folder outlives the site.
  FakeMakerSite site{dir.path()};
};

}  // namespace

TEST_F(MakerSiteClientTest, SpeaksAsTheApplicationAndNeverFollowsARedirect) {
  SiteReply moved;
  moved.status = 302;
  moved.headers = {{"Location", "/target"}};
  site.script("/moved", moved);
  // The target has a reply too, so a client that followed the redirect would succeed and leave a
  // second entry in requests().
  site.script("/target", SiteReply::json("{}"));
  auto reply = get("/moved");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status(), 302);
  EXPECT_EQ(reply->header("location"), "/target");
  auto seen = site.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/moved");
  EXPECT_EQ(seen[0].header("User-Agent"), "Ardun/0.1.60");
  EXPECT_EQ(seen[0].header("Host"), "maker.test");
}

TEST_F(MakerSiteClientTest, TrustsOnlyTheConfiguredAuthorities) {
  site.script("/x", SiteReply::json("{}"));
  ServiceClientOptions untrusted = options();
  // connect_to stays set, so the request still goes to the fake and only the missing authority can
  // make it fail.
  untrusted.extra_ca_file.clear();
  auto client = build_service_http_client(untrusted);
  ASSERT_TRUE(client.ok());
  auto reply = client->send(ServiceRequest::get(std::string(kMakerOrigin) + "/x"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "NETWORK_ERROR");

  ServiceClientOptions missing_ca = options();
  // A CA file that does not exist already fails the build of the client, before any request.
  missing_ca.extra_ca_file = (dir.path() / "missing.pem").string();
  auto broken = build_service_http_client(missing_ca);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "NETWORK_ERROR");
}

TEST_F(MakerSiteClientTest, JsonRepliesAreBoundedAndMustBeOneText) {
  // Two quotes and kServiceJsonLimit - 2 letters make exactly the limit. The extra space in the
  // "over" cases is still valid JSON, so only the size can refuse them.
  const std::string limit_text = "\"" + std::string(kServiceJsonLimit - 2, 'a') + "\"";
  struct Case {
    const char* why;
    std::string body;
    bool chunked;
    const char* code;  // "" reads
  } cases[] = {
      {"at the limit", limit_text, false, ""},
      {"at the limit, chunked", limit_text, true, ""},
      {"one byte over", limit_text + " ", false, "INVALID_RESPONSE"},
      {"one byte over, chunked", limit_text + " ", true, "INVALID_RESPONSE"},
      {"two texts", "{} {}", false, "INVALID_RESPONSE"},
      {"byte order mark", "\xEF\xBB\xBF{}", false, "INVALID_RESPONSE"},
      {"empty", "", false, "INVALID_RESPONSE"},
      {"white space around", " \n[1] \r\n", false, ""},
  };
  for (const auto& c : cases) {
    SiteReply r = SiteReply::json(c.body);
    r.chunked = c.chunked;
    site.script("/json", r);
    auto reply = get("/json");
    ASSERT_TRUE(reply.ok()) << c.why;
    auto value = read_service_json_response(*reply);
    EXPECT_EQ(value.ok() ? "" : value.error(), c.code) << c.why;
  }
  SiteReply cut = SiteReply::json("{\"a\":1}");
  // The body is complete JSON of 7 bytes, but 100 are declared: the short read must win over the
  // parse.
  cut.declared_length = 100;
  site.script("/cut", cut);
  auto reply = get("/cut");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(read_service_json_response(*reply).error(), "NETWORK_ERROR");
}

// Real time: the time-out is short and the fake trickles or stalls for real.
TEST_F(MakerSiteClientTest, RealTimeASlowBodyPassesWhileAStalledOneFails) {
  SiteReply slow;
  slow.body = std::string(10, 'x');
  slow.chunked = true;
  slow.piece = 1;
  slow.pause = 150ms;  // each read waits 150 ms; the whole body takes longer than the time-out
  site.script("/slow", slow);
  // Ten pieces at 150 ms take about 1.5 s, so passing with 600 ms shows that the time-out bounds
  // one wait and not the whole body.
  auto slow_body = body_of("/slow", 600ms);
  ASSERT_TRUE(slow_body.ok()) << slow_body.error();
  EXPECT_EQ(*slow_body, slow.body);

  SiteReply stalled;
  stalled.body = std::string(100, 'y');
  stalled.stall_after = 10;
  stalled.stall = 5s;
  site.script("/stalled", stalled);
  const auto start = std::chrono::steady_clock::now();
  auto stalled_body = body_of("/stalled", 500ms);
  EXPECT_FALSE(stalled_body.ok());
  // 4 s lies between the 500 ms time-out and the 5 s stall, so merely sitting out the stall fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}
