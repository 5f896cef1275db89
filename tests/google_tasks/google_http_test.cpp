/*
 * Runs the Google HTTP client against a scripted local server and pins its results, down to the
 * exact bytes of the error texts. Most tests take one path: script a reply on FakeGoogle, build a
 * client and a GoogleHttpRequest, hand both to read_google_reply, then check the returned body or
 * error. The wire tests also inspect the requests the fake recorded. Failures are told apart by
 * stage: building the client, connecting up to the response head, reading the body, and a
 * non-success status. The last tests take the proxy setting from an in-memory credential store
 * through App, and check that secrets a server echoes stay out of error texts.
 */
#include "google_tasks/google_http.hpp"

#include <gtest/gtest.h>

#include <set>

#include "common/crypto.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/oauth_sign_in.hpp"
#include "google_tasks/credential_store.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "fakes/fake_google.hpp"
#include "support/test_paths.hpp"
#include "support/test_tls.hpp"

using namespace ardun;
using namespace std::chrono_literals;
using ardun::testing::FakeGoogle;
using ardun::testing::FakeReply;

namespace {

// A multi-byte label, so the status form is also checked with a prefix that is not ASCII.
constexpr std::string_view kOp = "刷新 Google token 失败";

// Proxy mode "none" sends requests straight to the loopback fake, whatever proxy the machine has
// configured. The options passed in must be ones that build, because value() is taken even after
// the non-fatal EXPECT_TRUE has failed. Tests of build failures therefore call
// build_google_http_client themselves.
GoogleHttpClient client(GoogleHttpOptions options = {}) {
  auto c = build_google_http_client(GoogleProxyConfig{"none", ""}, options);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return std::move(c).value();
}

// Sets the same limit for both stages, so a test that stalls in either one ends after about w
// instead of the 30 s default.
GoogleHttpOptions short_windows(std::chrono::milliseconds w) {
  GoogleHttpOptions o;
  o.head_timeout = w;
  o.body_timeout = w;
  return o;
}

}  // namespace

// ---- The proxy setting in the client -------------------------------------------------

TEST(ProxySetting, ABadStoredCustomAddressFailsEveryClient) {
  // The address is checked while the client is being built, so no request is needed to see the
  // failure. An empty custom address gets the missing text; a non-empty one that cannot be used as
  // a URL, here because of the space, gets the invalid text.
  auto blank = build_google_http_client({"custom", ""}, {});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), kProxyUrlMissingText);
  auto bad = build_google_http_client({"custom", "a b"}, {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), kProxyUrlInvalidText);
}

// ---- The error forms -------------------------------------------------------------------

TEST(GoogleErrorForms, StatusTextUsesTheStandardPhrase) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // 599 and 299 have no standard phrase. The placeholder keeps the "code phrase" shape, so text
  // built around it needs no special case.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(GoogleErrorForms, FormsAreFixedByteForByte) {
  // EF BC 9A is the full-width colon and EF BC 8C, used below, the full-width comma. The literal
  // is split before "e" because a hex escape takes in each hex digit that follows: \x9Ae would be
  // read as one escape.
  EXPECT_EQ(google_connect_error("op", "e"), "op\xEF\xBC\x9A无法连接 Google 服务\xEF\xBC\x9A" "e");
  EXPECT_EQ(google_read_error("op", "e"), "op：无法读取 Google 响应：e");
  // With an empty body the text still ends in the comma; the separator is not dropped.
  EXPECT_EQ(google_status_error("op", 404, ""), "op：HTTP 404 Not Found\xEF\xBC\x8C");
  EXPECT_EQ(google_parse_error("op", "missing field `sub` at line 1 column 2"),
            "op：响应解析失败：missing field `sub` at line 1 column 2");
  EXPECT_EQ(client_build_error("builder error"), "创建网络客户端失败：builder error");
}

// The response body follows the comma unchanged, line breaks and indentation included, so the
// server's own error code and description reach the caller. The three replies cover a JSON body,
// an empty body and a status without a standard phrase.
TEST(GoogleErrorForms, StatusFormCarriesTheWholeBody) {
  FakeGoogle fake;
  const std::string grant = "{\n  \"error\": \"invalid_grant\",\n  \"error_description\": \"Token has been expired or revoked.\"\n}";
  fake.script("POST", "/token", FakeReply::json(400, grant));
  fake.script("GET", "/empty", FakeReply::with_type(404, "", ""));
  fake.script("GET", "/odd", FakeReply::with_type(599, "odd", "text/plain"));
  auto c = client();
  auto req = GoogleHttpRequest::with_method("POST", fake.base_url() + "/token");
  req.form_body({{"grant_type", "refresh_token"}});
  auto r = read_google_reply(c, req, kOp);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string(kOp) + "：HTTP 400 Bad Request，" + grant);

  auto empty = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/empty"), "op");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "op：HTTP 404 Not Found，");
  auto odd = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/odd"), "op");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "op：HTTP 599 <unknown status code>，odd");
}

// For a success status the decoded body is the result. A 204 without a body succeeds with an empty
// string, so callers must tell failure from emptiness by ok(), not by the length of the text.
TEST(GoogleErrorForms, SuccessAnswersTheBodyText) {
  FakeGoogle fake;
  fake.script("GET", "/ok", FakeReply::json(200, R"({"a":"中"})"));
  fake.script("GET", "/created", FakeReply::with_type(204, "", ""));
  auto c = client();
  auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/ok"), "op");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, R"({"a":"中"})");
  auto n = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/created"), "op");
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, "");
}

TEST(GoogleErrorForms, ConnectionFailuresGiveTheConnectForm) {
  int dead_port;
  {
    // The fake takes a port and gives it up when the block ends, which leaves a port number with
    // no listener behind it for the connection to fail on.
    FakeGoogle gone;
    dead_port = gone.port();
  }
  auto c = client();
  // The query string is there to show that the error quotes the full request URL, "?x=1" included.
  const std::string url = "http://127.0.0.1:" + std::to_string(dead_port) + "/v1/userinfo?x=1";
  auto r = read_google_reply(c, GoogleHttpRequest::get(url), "读取 Google 账户信息失败");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "读取 Google 账户信息失败：无法连接 Google 服务：error sending request for url (" + url + ")");

  FakeGoogle fake;
  FakeReply hang_up;
  // Here the connection is accepted and then closed with no reply. No response head arrived, so
  // this counts as a connect failure with the same wording as a dead port.
  hang_up.close_without_reply = true;
  fake.script("GET", "/x", hang_up);
  auto h = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/x"), "op");
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error(), "op：无法连接 Google 服务：error sending request for url (" + fake.base_url() + "/x)");
}

// A body that cannot be read in full or decoded takes precedence over the status: the 500 and the
// 400 below give the read form, not the HTTP status form, and no partial text is returned.
TEST(GoogleErrorForms, UnreadableBodiesGiveTheReadFormWhateverTheStatus) {
  FakeGoogle fake;
  FakeReply cut = FakeReply::json(500, R"({"error":{"code":500,"message":"boom"}})");
  cut.split_at = 5;
  cut.cut_body = true;
  fake.script("GET", "/cut", cut);
  // The byte FF cannot occur in UTF-8, so decoding is strict: the reply fails instead of coming
  // back with a replacement character.
  fake.script("GET", "/bad-utf8", FakeReply::with_type(200, "ok\xFF", "application/json; charset=utf-8"));
  // C3 opens a two-byte sequence, but "(" is not a continuation byte. The content type names no
  // charset, so this also shows that UTF-8 is the default.
  fake.script("GET", "/bad-utf8-default", FakeReply::with_type(400, "\xC3(", "application/json"));
  // The body is plain ASCII, yet an unknown charset name fails the read; there is no fallback to
  // UTF-8.
  fake.script("GET", "/unknown-charset", FakeReply::with_type(200, "x", "text/plain; charset=x-klingon"));
  auto c = client();
  for (const char* path : {"/cut", "/bad-utf8", "/bad-utf8-default", "/unknown-charset"}) {
    auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + path), "op");
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "op：无法读取 Google 响应：error decoding response body") << path;
  }
}

TEST(GoogleErrorForms, BodiesAreDecodedByTheirCharset) {
  // The charset parameter picks the decoder; its name may be in another case and its value quoted.
  // ISO-8859-1 and us-ascii are decoded as windows-1252, which is why byte 80 becomes the euro
  // sign, E2 82 AC in UTF-8. The UTF-16 bodies need an explicit length of 4 because they contain
  // zero bytes: 68 00 2D 4E is U+0068 then U+4E2D in little-endian order, and D8 3D DE 00 is a
  // big-endian surrogate pair for U+1F600, F0 9F 98 80 in UTF-8.
  struct Case {
    const char* content_type;
    std::string body;
    std::string text;
  } cases[] = {
      {"application/json", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/plain;charset=\"us-ascii\"", "a\x80", "a\xE2\x82\xAC"},
      {"text/plain; format=x; Charset=windows-1252", "\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"text/plain; charset=utf-16le", std::string("h\0\x2D\x4E", 4), "h\xE4\xB8\xAD"},
      {"text/plain; charset=utf-16be", std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
  };
  FakeGoogle fake;
  auto c = client();
  for (const auto& k : cases) {
    // The cases share the path /t, so the previous reply is removed before the next one is
    // scripted.
    fake.clear_scripts();
    // A 403 makes the decoded text visible inside the error, which shows that charset handling
    // covers failure bodies as well as successful ones.
    fake.script("GET", "/t", FakeReply::with_type(403, k.body, k.content_type));
    auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/t"), "op");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "op：HTTP 403 Forbidden，" + k.text) << k.content_type;
  }
}

TEST(GoogleErrorForms, RequestsThatCannotBeBuiltAreNotSent) {
  FakeGoogle fake;
  auto c = client();
  auto bad_token = GoogleHttpRequest::get(fake.base_url() + "/tasks/v1/users/@me/lists");
  // A CR LF in the token would end the Authorization header and start another one. bearer() gives
  // no error at this point; the bad value surfaces as a builder error once the request is run.
  bad_token.bearer("tok\r\nX-Injected: 1");
  auto r = read_google_reply(c, bad_token, "op");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "op：无法连接 Google 服务：builder error");
  auto bad_url = read_google_reply(c, GoogleHttpRequest::get("not a url"), "op");
  ASSERT_FALSE(bad_url.ok());
  EXPECT_EQ(bad_url.error(), "op：无法连接 Google 服务：builder error");
  // This address is a well-formed URL, but its scheme is not one the client speaks, so it fails in
  // the same way as text that is no URL.
  auto ftp = read_google_reply(c, GoogleHttpRequest::get("ftp://127.0.0.1/x"), "op");
  ASSERT_FALSE(ftp.ok());
  EXPECT_EQ(ftp.error(), "op：无法连接 Google 服务：builder error");
  // The bad-token request was aimed at the fake, so a count of zero shows that it was refused
  // before anything was sent.
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(GoogleErrorForms, RedirectsAreFollowedAndLoopsReported) {
  FakeGoogle fake;
  FakeReply moved = FakeReply::with_type(302, "", "");
  // The Location is relative, so it has to be resolved against the URL of the request that was
  // answered.
  moved.headers.emplace_back("Location", "/there");
  fake.script("GET", "/here", moved);
  fake.script("GET", "/there", FakeReply::json(200, "{}"));
  FakeReply loop = FakeReply::with_type(302, "", "");
  // This reply points back at its own path, so following it can end only when the client gives up.
  // The error keeps the connect form but says "error following redirect" instead of "error sending
  // request".
  loop.headers.emplace_back("Location", "/loop");
  fake.script("GET", "/loop", loop);
  auto c = client();
  auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/here"), "op");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "{}");
  auto l = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/loop"), "op");
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error(), "op：无法连接 Google 服务：error following redirect for url (" + fake.base_url() + "/loop)");
}

// ---- The two windows -------------------------------------------------------------------

TEST(GoogleHttpWindows, ALateHeadGivesTheConnectForm) {
  FakeGoogle fake;
  FakeReply slow = FakeReply::json(200, "{}");
  slow.delay_before_head = 20s;  // cut short when the fake stops
  fake.script("GET", "/slow", slow);
  // The 300 ms head window runs out long before the 20 s delay, so no status is known and the
  // failure takes the connect form.
  auto c = client(short_windows(300ms));
  auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/slow?q=1"), "op");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "op：无法连接 Google 服务：error sending request for url (" + fake.base_url() + "/slow?q=1)");
}

TEST(GoogleHttpWindows, ALateBodyGivesTheReadForm) {
  FakeGoogle fake;
  FakeReply stall = FakeReply::json(200, R"({"items":[]})");
  // The head and the first 3 bytes arrive without delay, then the body stalls for 20 s. The status
  // is already known to be 200, so the expired body window is reported as a read failure, and the
  // bytes received so far are discarded.
  stall.split_at = 3;
  stall.pause_mid_body = 20s;
  fake.script("GET", "/stall", stall);
  auto c = client(short_windows(300ms));
  auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/stall"), "op");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "op：无法读取 Google 响应：error decoding response body");
}

TEST(GoogleHttpWindows, TheBodyGetsAFreshWindowAfterTheHead) {
  // Head and body each take most of a window; together they exceed one.
  FakeGoogle fake;
  FakeReply reply = FakeReply::json(200, R"({"ok":true})");
  reply.delay_before_head = 700ms;
  reply.split_at = 2;
  reply.pause_mid_body = 700ms;
  fake.script("GET", "/both", reply);
  auto c = client(short_windows(1500ms));
  auto r = read_google_reply(c, GoogleHttpRequest::get(fake.base_url() + "/both"), "op");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, R"({"ok":true})");
  // A caller that passes no options gets 30 s for the head and 30 s for the body, held in separate
  // fields.
  EXPECT_EQ(GoogleHttpOptions{}.head_timeout, 30s);
  EXPECT_EQ(GoogleHttpOptions{}.body_timeout, 30s);
}

// ---- What goes on the wire ---------------------------------------------------------------

TEST(GoogleHttpWire, SendsOnlyTheCallersHeaders) {
  FakeGoogle fake;
  fake.script("GET", "/v1/userinfo", FakeReply::json(200, "{}"));
  fake.script("POST", "/token", FakeReply::json(200, "{}"));
  fake.script("POST", "/move", FakeReply::json(200, "{}"));
  auto c = client();

  auto get = GoogleHttpRequest::get(fake.base_url() + "/v1/userinfo");
  get.bearer("ya29.secret-token");
  ASSERT_TRUE(read_google_reply(c, get, "op").ok());
  auto post = GoogleHttpRequest::with_method("POST", fake.base_url() + "/token");
  // The 3000-character token makes the body long enough for some libcurl versions to add an
  // "Expect: 100-continue" header; the exact header set checked below would reveal it. The "&"
  // inside client_secret must travel as %26, or it would start a new form field.
  post.form_body({{"client_id", "id"}, {"client_secret", "s&s"}, {"refresh_token", std::string(3000, 'r')},
                  {"grant_type", "refresh_token"}});
  ASSERT_TRUE(read_google_reply(c, post, "op").ok());
  // A POST without a body still has to announce "Content-Length: 0", and it carries no
  // Content-Type because there is nothing to describe.
  auto empty_post = GoogleHttpRequest::with_method("POST", fake.base_url() + "/move");
  ASSERT_TRUE(read_google_reply(c, empty_post, "op").ok());

  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  // Header names are case-insensitive, so they are lower-cased before comparison. Comparing whole
  // sets catches an unexpected extra header as well as a missing one, though a repeated header
  // collapses into one entry.
  auto names = [](const ardun::testing::RecordedRequest& r) {
    std::set<std::string> s;
    for (const auto& h : r.headers) s.insert(ascii_lower(h.first));
    return s;
  };
  // Host and libcurl's Accept are the client's own; nothing else but what the caller set.
  EXPECT_EQ(names(log[0]), (std::set<std::string>{"host", "accept", "authorization"}));
  EXPECT_EQ(log[0].header("authorization"), "Bearer ya29.secret-token");
  EXPECT_EQ(log[0].target, "/v1/userinfo");
  EXPECT_EQ(names(log[1]), (std::set<std::string>{"host", "accept", "content-type", "content-length"}));
  EXPECT_EQ(log[1].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[1].body, "client_id=id&client_secret=s%26s&refresh_token=" + std::string(3000, 'r') +
                             "&grant_type=refresh_token");
  EXPECT_EQ(names(log[2]), (std::set<std::string>{"host", "accept", "content-length"}));
  EXPECT_EQ(log[2].header("content-length"), "0");
  // Connect errors quote the URL, so the bearer token must travel in its header and not in the
  // request target.
  for (const auto& r : log) EXPECT_EQ(r.target.find("secret-token"), std::string::npos);
}

TEST(GoogleHttpWire, MethodsBodiesAndQueries) {
  FakeGoogle fake;
  // The script is registered under the escaped ids: "a b/c" becomes a+b%2Fc and "x~y" becomes
  // x%7Ey. Without the escape, the slash inside the id would split it into two path segments.
  fake.script("PATCH", "/tasks/v1/lists/a+b%2Fc/tasks/x%7Ey", FakeReply::json(200, "{}"));
  fake.script("DELETE", "/tasks/v1/lists/l/tasks/t", FakeReply::with_type(204, "", ""));
  fake.script("GET", "/tasks/v1/users/@me/lists", FakeReply::json(200, "{}"));
  auto c = client();
  const std::string base = fake.base_url() + "/tasks/v1";

  auto patch = GoogleHttpRequest::with_method(
      "PATCH", base + "/lists/" + encode_path_id("a b/c") + "/tasks/" + encode_path_id("x~y"));
  patch.bearer("t").json_body(R"({"title":"中"})");
  ASSERT_TRUE(read_google_reply(c, patch, "op").ok());
  auto del = GoogleHttpRequest::with_method("DELETE", base + "/lists/l/tasks/t");
  del.bearer("t");
  ASSERT_TRUE(read_google_reply(c, del, "op").ok());
  auto list = GoogleHttpRequest::get(base + "/users/@me/lists");
  // Query values are form-encoded: "p q&r=" goes out as p+q%26r%3D, so its "&" and "=" stay part
  // of the value. The query_pairs() check below decodes it back to the original.
  list.add_query("maxResults", "1000").add_query("pageToken", "p q&r=");
  ASSERT_TRUE(read_google_reply(c, list, "op").ok());

  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "PATCH");
  EXPECT_EQ(log[0].body, R"({"title":"中"})");
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[1].method, "DELETE");
  EXPECT_FALSE(log[1].has_header("content-type"));
  EXPECT_EQ(log[2].query, "maxResults=1000&pageToken=p+q%26r%3D");
  EXPECT_EQ(log[2].query_pairs(), (ardun::testing::HeaderList{{"maxResults", "1000"}, {"pageToken", "p q&r="}}));
}

// Ids use form encoding even though they go into a path: a space becomes "+", "~" is escaped, and
// "*-._" pass through. A real plus becomes %2B, so "a+b" and "a b" stay distinct. Other characters
// are escaped per UTF-8 byte, é giving %C3%A9, and an empty id stays empty.
TEST(GoogleHttpWire, EncodesPathIds) {
  struct Case {
    const char* id;
    const char* out;
  } cases[] = {{"a b/c", "a+b%2Fc"}, {"x~y", "x%7Ey"}, {"AZaz09*-._", "AZaz09*-._"}, {"\xC3\xA9", "%C3%A9"},
               {"a+b", "a%2Bb"},     {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(encode_path_id(c.id), c.out) << c.id;
}

// ---- TLS ---------------------------------------------------------------------------------

TEST(GoogleHttpTls, TrustsTheExtraAuthorityOnlyWhenConfigured) {
  // Declared first so that the directory, which holds the certificate files, outlives the fake and
  // the clients that use them.
  ardun::testing::TempDir dir;
  auto certs = ardun::testing::make_test_certificates(dir.path());
  ASSERT_TRUE(certs.ok()) << certs.error();
  FakeGoogle fake({certs->cert_file, certs->key_file});
  fake.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"1"})"));
  const std::string url = fake.base_url() + "/v1/userinfo";

  // A client with default options does not know the test authority, so the TLS handshake fails.
  // That happens before any response head, hence the connect form; the text carries no certificate
  // detail.
  auto untrusted = client();
  auto r = read_google_reply(untrusted, GoogleHttpRequest::get(url), "op");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "op：无法连接 Google 服务：error sending request for url (" + url + ")");

  GoogleHttpOptions o;
  o.extra_ca_file = certs->ca_file;
  auto trusted = client(o);
  auto ok = read_google_reply(trusted, GoogleHttpRequest::get(url), "op");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, R"({"sub":"1"})");

  // The extra CA file is loaded while the client is built, so a missing one fails there and not at
  // the first request.
  o.extra_ca_file = (dir.path() / "missing.pem").string();
  auto missing = build_google_http_client({"none", ""}, o);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "创建网络客户端失败：builder error");
}

// ---- The stored setting ------------------------------------------------------------------

namespace {

// An App on top of an in-memory credential store. The Platform passed to App holds pointers to
// folders, clock and store, so app is declared last: members are destroyed in reverse order, and
// App goes before the objects it points to.
struct StoreFixture {
  ardun::testing::TempDir dir;
  platform::headless::Folders folders{dir.path(), dir.path()};
  platform::headless::TestClock clock;
  platform::headless::MemoryCredentials store;
  AppConfig config;
  std::unique_ptr<App> app;

  explicit StoreFixture(bool with_store = true) {
    // No such file exists, so a client built from this app's options fails with a builder error. A
    // test can use that failure as proof that the app's options were applied.
    config.extra_ca_file = "/nonexistent/ca.pem";
    config.google_http_timeout = 1234ms;
    app = std::make_unique<App>(platform::Platform{.folders = &folders, .clock = &clock,
                                                   .credentials = with_store ? &store : nullptr},
                                config, 1);
  }
  // Stores the text as it is, so tests can plant settings that are incomplete or invalid. The
  // ASSERT macros need a function returning void, and a failure leaves only put(), not the calling
  // test.
  void put(std::string_view text) {
    auto entry = open_credential_entry(kProxyConfigEntry);
    ASSERT_TRUE(entry.ok());
    ASSERT_TRUE(write_credential(&store, *entry, text).ok());
  }
};

}  // namespace

TEST(StoredProxySetting, LoadsOrFallsBackToTheDefault) {
  const GoogleProxyConfig def{"system", ""};
  StoreFixture f;
  EXPECT_EQ(load_proxy_config(*f.app), def);  // nothing stored
  f.put(R"({"mode":"custom","url":"http://127.0.0.1:7890"})");
  EXPECT_EQ(load_proxy_config(*f.app), (GoogleProxyConfig{"custom", "http://127.0.0.1:7890"}));
  // A record without its url field is rejected as a whole: the result is the "system" default, not
  // mode "none" with an empty address.
  f.put(R"({"mode":"none"})");
  EXPECT_EQ(load_proxy_config(*f.app), def);
  // A complete, valid record is stored before the read is made to fail. Its mode differs from the
  // default, so getting the default back shows that the failed read caused the fallback.
  f.put(R"({"mode":"none","url":""})");
  f.store.fail_next(platform::headless::MemoryCredentials::Call::read, "locked");
  EXPECT_EQ(load_proxy_config(*f.app), def);  // unreadable store

  // Here the platform's credentials pointer is null; loading still answers the default instead of
  // failing.
  StoreFixture no_store(false);
  EXPECT_EQ(load_proxy_config(*no_store.app), def);
}

TEST(StoredProxySetting, EveryClientReadsTheSettingAnew) {
  StoreFixture f;
  // Loading accepts this record because both fields are present; the blank address is refused only
  // when the client is built. Spaces alone count as missing, not as invalid.
  f.put(R"({"mode":"custom","url":"   "})");  // hand-edited: validated at every call
  auto blank = build_google_http_client(*f.app);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), kProxyUrlMissingText);
  // The app's options come along: here its extra CA file cannot be read.
  f.put(R"({"mode":"none","url":""})");
  // The same app now gets past the proxy check, so the setting was read again and not remembered
  // from the first call. Mode "none" needs no address, which leaves the CA file as the cause of
  // the failure.
  auto no_ca = build_google_http_client(*f.app);
  ASSERT_FALSE(no_ca.ok());
  EXPECT_EQ(no_ca.error(), "创建网络客户端失败：builder error");
  // The single timeout in AppConfig fills both windows, so one request may take up to twice that
  // time in total.
  auto o = GoogleHttpOptions::from(f.config);
  EXPECT_EQ(o.head_timeout, 1234ms);
  EXPECT_EQ(o.body_timeout, 1234ms);
  EXPECT_EQ(o.extra_ca_file, "/nonexistent/ca.pem");
}

// ---- Secrets in error texts ------------------------------------------------------------

// A server (or a proxy) that echoes the whole request back in a failure: the raw request,
// then the body again as a JSON string.
void echo_everything(FakeGoogle& fake) {
  auto echo = [](const ardun::testing::RecordedRequest& r, const std::vector<std::string>&) {
    std::string echo = r.method + " " + r.target + "\n";
    for (const auto& [name, value] : r.headers) echo += name + ": " + value + "\n";
    // The JSON copy repeats the body and target with JSON escaping, so a secret can appear in the
    // error in more than one spelling.
    echo += "\n" + r.body + "\n" + to_json_text(Json{{"body", r.body}, {"target", r.target}});
    return FakeReply::with_type(400, echo, "text/plain");
  };
  for (const char* method : {"GET", "POST"}) fake.route(method, ".*", echo);
}

TEST(GoogleErrorForms, AnEchoedRequestShowsNoSecretInTheErrorText) {
  FakeGoogle fake;
  echo_everything(fake);
  // Several of these values hold characters that change when encoded, such as "+", "/", "&", "="
  // and a non-ASCII letter. The plain and encoded spellings then differ, and hiding just the plain
  // one would not be enough.
  const std::string refresh = "1//0rt+secret/é";
  const std::string client_secret = "GOCSPX-s3cr3t&x=y";
  const std::string code = "4/0Acode+secret";
  const std::string verifier = "verifier-secret-0123456789";
  const std::string access = "ya29.access-secret";
  const std::string password = "pw s3cret/@";
  const std::string proxy_user = "ada";

  auto c = client();
  // The token calls carry their secrets in the form body, while the bearer request below carries
  // its token in a header, so both places are covered.
  auto refreshed = refresh_access_token(c, fake.base_url() + "/token", "client-id", client_secret, refresh);
  auto exchanged = exchange_authorization_code(c, fake.base_url() + "/token", "client-id", client_secret, code,
                                               verifier, "http://127.0.0.1:1/");
  auto bearer = GoogleHttpRequest::get(fake.base_url() + "/tasks/v1/users/@me/lists");
  bearer.bearer(access);
  auto listed = read_google_reply(c, bearer, "op");
  // Through a proxy that needs a password: the fake is the proxy here, and echoes what
  // it was sent, Proxy-Authorization included.
  const std::string proxy_url = "http://" + url::percent_encode(proxy_user, url::EncodeSet::kUserinfo) + ":" +
                                url::percent_encode(password, url::EncodeSet::kUserinfo) + "@127.0.0.1:" +
                                std::to_string(fake.port());
  // The password contains "/" and "@", which would end the user part of the address early; that is
  // why user and password were percent-encoded above.
  auto proxied_client = build_google_http_client(GoogleProxyConfig{"custom", proxy_url}, {});
  ASSERT_TRUE(proxied_client.ok()) << proxied_client.error();
  auto proxied = read_google_reply(*proxied_client, GoogleHttpRequest::get("http://127.0.0.1:9/x"), "op");

  // Basic proxy authentication sends user and password joined by a colon in base64, so that
  // encoded pair counts as a secret too. The user name alone is not in the list.
  const std::vector<std::string> secrets = {refresh, client_secret, code, verifier, access, password,
                                            base64_standard(proxy_user + ":" + password)};
  // The results are flattened into plain values here, and error() is read only where the call
  // failed.
  struct Case {
    const char* name;
    bool failed;
    std::string error;
    std::string_view shown;  // a part of the echo that must still be there
  } cases[] = {
      {"refresh", !refreshed.ok(), refreshed.ok() ? "" : refreshed.error(), "grant_type=refresh_token"},
      {"code exchange", !exchanged.ok(), exchanged.ok() ? "" : exchanged.error(), "grant_type=authorization_code"},
      {"bearer", !listed.ok(), listed.ok() ? "" : listed.error(), "GET /tasks/v1/users/@me/lists"},
      {"proxy", !proxied.ok(), proxied.ok() ? "" : proxied.error(), "GET http://127.0.0.1:9/x"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.failed) << c.name;
    EXPECT_NE(c.error.find("HTTP 400 Bad Request，"), std::string::npos) << c.name << ": " << c.error;
    // The harmless part of the echo must survive. Dropping the whole body would also hide the
    // secrets, but it would lose the server's explanation.
    EXPECT_NE(c.error.find(c.shown), std::string::npos) << c.name << ": " << c.error;
    EXPECT_NE(c.error.find(kRedacted), std::string::npos) << c.name << ": " << c.error;
    // Each error is searched for the complete list of secrets, not just those its own request
    // sent, and in three spellings: plain, form-encoded and percent-encoded.
    for (const std::string& secret : secrets)
      for (const std::string& form : {secret, url::form_urlencode_component(secret),
                                      url::percent_encode(secret, url::EncodeSet::kComponent)})
        EXPECT_EQ(c.error.find(form), std::string::npos) << c.name << " shows " << form << ": " << c.error;
  }
}
