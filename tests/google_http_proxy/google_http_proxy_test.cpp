// Proxy modes. These set proxy environment variables, so they live in a binary of their
// own; under ctest every test also runs in its own process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/forward_proxy.hpp"
#include "google_tasks/credential_store.hpp"
#include "google_tasks/google_http.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"
#include "support/test_tls.hpp"

using namespace ardun;
using ardun::testing::FakeGoogle;
using ardun::testing::FakeReply;
using ardun::testing::ForwardProxy;

namespace {

class ProxyModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ardun::testing::clear_proxy_environment();
    fake.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"1"})"));
  }
  void TearDown() override { ardun::testing::clear_proxy_environment(); }

  Result<std::string> fetch(const GoogleProxyConfig& config, const std::string& base, GoogleHttpOptions o = {}) {
    ARDUN_ASSIGN(auto client, build_google_http_client(config, o));
    auto req = GoogleHttpRequest::get(base + "/v1/userinfo");
    req.bearer("tok");
    return read_google_reply(client, req, "op");
  }

  FakeGoogle fake;
  ForwardProxy proxy;
};

}  // namespace

TEST_F(ProxyModes, CustomSendsEveryRequestThroughTheProxy) {
  // Neither the environment's proxy nor its exclusions count in custom mode.
  ForwardProxy other;
  setenv("http_proxy", other.url().c_str(), 1);
  setenv("NO_PROXY", "*", 1);
  auto r = fetch({"custom", "127.0.0.1:" + std::to_string(proxy.port())}, fake.base_url());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, R"({"sub":"1"})");
  auto through = proxy.requests();
  ASSERT_EQ(through.size(), 1u);
  EXPECT_EQ(through[0].method, "GET");
  EXPECT_EQ(through[0].target, fake.base_url() + "/v1/userinfo");
  EXPECT_TRUE(other.requests().empty());
  ASSERT_EQ(fake.request_count(), 1u);
  EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer tok");
}

TEST_F(ProxyModes, CustomTunnelsHttpsTargets) {
  ardun::testing::TempDir dir;
  auto certs = ardun::testing::make_test_certificates(dir.path());
  ASSERT_TRUE(certs.ok()) << certs.error();
  FakeGoogle tls({certs->cert_file, certs->key_file});
  tls.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"2"})"));
  GoogleHttpOptions o;
  o.extra_ca_file = certs->ca_file;
  auto r = fetch({"custom", proxy.url()}, tls.base_url(), o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, R"({"sub":"2"})");
  auto through = proxy.requests();
  ASSERT_EQ(through.size(), 1u);
  EXPECT_EQ(through[0].method, "CONNECT");
  EXPECT_EQ(through[0].target, "127.0.0.1:" + std::to_string(tls.port()));
  // The token crossed the proxy only inside the tunnel.
  for (const auto& h : through[0].headers) EXPECT_EQ(h.second.find("tok"), std::string::npos);
}

TEST_F(ProxyModes, CustomWithADeadProxyCannotConnect) {
  int dead;
  {
    ForwardProxy gone;
    dead = gone.port();
  }
  auto r = fetch({"custom", "http://127.0.0.1:" + std::to_string(dead)}, fake.base_url());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "op：无法连接 Google 服务：error sending request for url (" + fake.base_url() + "/v1/userinfo)");
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ProxyModes, NoneIgnoresTheEnvironment) {
  setenv("http_proxy", proxy.url().c_str(), 1);
  setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
  setenv("ALL_PROXY", proxy.url().c_str(), 1);
  auto r = fetch({"none", ""}, fake.base_url());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(ProxyModes, SystemHonoursTheProxyEnvironment) {
  setenv("http_proxy", proxy.url().c_str(), 1);
  auto r = fetch({"system", ""}, fake.base_url());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, fake.base_url() + "/v1/userinfo");

  // An unexpected stored mode acts as "system"; NO_PROXY exempts hosts.
  setenv("NO_PROXY", "127.0.0.1", 1);
  auto bypass = fetch({"weird", "ignored"}, fake.base_url());
  ASSERT_TRUE(bypass.ok()) << bypass.error();
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(ProxyModes, SystemWithoutEnvironmentGoesDirect) {
  auto r = fetch({"system", ""}, fake.base_url());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(ProxyModes, TheStoredSettingChoosesTheProxy) {
  ardun::testing::TempDir dir;
  platform::headless::Folders folders{dir.path(), dir.path()};
  platform::headless::MemoryCredentials store;
  App app{platform::Platform{.folders = &folders, .credentials = &store}, AppConfig{}, 1};
  auto entry = open_credential_entry(kProxyConfigEntry);
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(write_credential(&store, *entry, serialize_proxy_config({"custom", proxy.url()})).ok());

  auto c = build_google_http_client(app);
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_TRUE(read_google_reply(*c, GoogleHttpRequest::get(fake.base_url() + "/v1/userinfo"), "op").ok());
  EXPECT_EQ(proxy.requests().size(), 1u);

  ASSERT_TRUE(write_credential(&store, *entry, serialize_proxy_config({"none", ""})).ok());
  auto direct = build_google_http_client(app);
  ASSERT_TRUE(direct.ok()) << direct.error();
  ASSERT_TRUE(read_google_reply(*direct, GoogleHttpRequest::get(fake.base_url() + "/v1/userinfo"), "op").ok());
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(ProxyModes, SystemTakesTheEnvironmentsProxyCredentialsAsSecrets) {
  setenv("http_proxy", "http://ada:env-s3cret@127.0.0.1:1", 1);
  setenv("ALL_PROXY", "127.0.0.1:2", 1);  // no password: nothing to hide
  setenv("HTTPS_PROXY", "bob:other%2Fs3cret@127.0.0.1:3", 1);
  HttpClientOptions o;
  o.proxy = HttpProxyMode::system;
  auto client = HttpClient::build(o);
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client->secrets(), (std::vector<std::string>{"env-s3cret", "env-s3cret", base64_standard("ada:env-s3cret"),
                                                         "other%2Fs3cret", "other/s3cret",
                                                         base64_standard("bob:other/s3cret")}));
  HttpClientOptions none;
  none.proxy = HttpProxyMode::none;
  auto direct = HttpClient::build(none);
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_TRUE(direct->secrets().empty());
}
