/*
 * Checks the Google sign-in from its single steps up to the whole flow. The first tests call the
 * steps directly: PKCE challenge, authorization URL, reading and judging of the redirect, id token
 * claims, and then the token cache through short sign-ins. The flow tests let a scripted browser
 * open the authorization URL and connect back to a loopback listener, after which the code is
 * exchanged with a fake Google and the account is stored. They compare what the browser received,
 * what Google was asked, what was stored and which events went out. The flow tables build a new
 * rig per case, so no account, cached token or event carries over.
 */
#include "google_tasks/oauth_sign_in.hpp"

#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "common/random.hpp"
#include "common/url.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/sign_in_fixture.hpp"
#include "google_tasks/token_replies.hpp"
#include "product_identity/product_sign_in.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// True for an empty string as well, so the callers also check the length. The cast is needed
// because isalnum is undefined for negative char values.
bool alphanumeric(const std::string& s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string page_response(std::string_view page) { return result_page_response(page); }

}  // namespace

// ---- The pieces -----------------------------------------------------------------------

TEST(Pkce, ChallengeIsTheUnpaddedBase64urlOfTheDigest) {
  // The published example pair of the PKCE standard.
  EXPECT_EQ(pkce_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // One example pair would not be sure to contain the two characters in which the URL alphabet
  // differs from standard Base64, so many random verifiers are tried.
  for (int i = 0; i < 200; ++i) {
    std::string challenge = pkce_code_challenge(random_alphanumeric(64));
    // A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits a character that makes 42 full
    // characters and one partial one, 43 in all, with no padding sign.
    ASSERT_EQ(challenge.size(), 43u);
    EXPECT_EQ(challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << challenge;
  }
}

TEST(AuthorizationUrl, FixedQueryInItsOrder) {
  const std::string scope = sign_in_scope_text();
  EXPECT_EQ(scope,
            "https://www.googleapis.com/auth/tasks https://www.googleapis.com/auth/calendar.calendarlist.readonly "
            "https://www.googleapis.com/auth/calendar.events openid email profile");
  EXPECT_EQ(scope.size(), 169u);

  // The values are picked to show the form encoding: the space in "id 1" becomes a plus sign and
  // the tilde becomes %7E, while the hyphen and underscore of "ch_-" stay as they are.
  std::string url = build_authorization_url(
      "https://accounts.example/o/oauth2/v2/auth",
      {.client_id = "id 1", .redirect_uri = loopback_redirect_uri(50123), .code_challenge = "ch_-", .nonce = "N",
       .state = "S~"});
  // Comparing the whole text fixes the order of the parameters as well as their values.
  EXPECT_EQ(url,
            "https://accounts.example/o/oauth2/v2/auth?client_id=id+1"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2F&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Ftasks+https%3A%2F%2Fwww.googleapis.com%2Fauth%2F"
            "calendar.calendarlist.readonly+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events+openid+email+"
            "profile&code_challenge=ch_-&code_challenge_method=S256&access_type=offline&prompt=consent&nonce=N"
            "&state=S%7E");
}

TEST(ResultPage, LanguageChoosesOneOfTwoFixedDocuments) {
  // These are byte counts, not characters. The 179 has to come back as the Content-Length below,
  // because a wrong length would make a browser cut the page or wait for more.
  EXPECT_EQ(kEnglishResultPage.size(), 186u);
  EXPECT_EQ(kChineseResultPage.size(), 179u);
  struct Case {
    // The match is exact: "zh" alone gives the Chinese page, while "zh-CN", "ZH" and no language
    // at all fall back to English.
    std::optional<std::string> language;
    std::string_view page;
  } cases[] = {
      {"zh", kChineseResultPage}, {"zh-CN", kEnglishResultPage}, {"en", kEnglishResultPage},
      {"ZH", kEnglishResultPage}, {std::nullopt, kEnglishResultPage},
  };
  for (const auto& c : cases) EXPECT_EQ(result_page_for(c.language), c.page) << c.language.value_or("(none)");
  EXPECT_EQ(result_page_response(kChineseResultPage),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 179\r\n\r\n" +
                std::string(kChineseResultPage));
}

TEST(RedirectRequest, RequestLineGivesTheQuery) {
  using Query = std::map<std::string, std::string>;
  // Rows worth knowing: of two state keys the later one wins, so a then b gives b. "a%2Bb+c"
  // decodes to "a+b c", and a key without an equals sign gets an empty value. The byte FF is no
  // valid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. A line feed is not required, but
  // the HTTP version is, because its presence shows that the request line arrived whole.
  struct Case {
    std::string received;
    std::optional<Query> query;  // none: the error below
    std::string error;
  } cases[] = {
      {"GET /?state=s&code=c HTTP/1.1\r\nHost: x\r\n\r\n", Query{{"state", "s"}, {"code", "c"}}, ""},
      {"GET /?state=a&code=1&state=b HTTP/1.1\r\n", Query{{"state", "b"}, {"code", "1"}}, ""},
      {"GET  \t /?code=a%2Bb+c&x HTTP/1.1", Query{{"code", "a+b c"}, {"x", ""}}, ""},  // no line feed at all
      {"POST /?code=c HTTP/1.0\r\n", Query{{"code", "c"}}, ""},  // the method is not examined
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", Query{}, ""},
      {"GET /?code=\xff HTTP/1.1\r\n", Query{{"code", "\xEF\xBF\xBD"}}, ""},
      {"GET\u3000/?code=c HTTP/1.1\r\n", Query{{"code", "c"}}, ""},  // Unicode white space separates
      {"", std::nullopt, "未收到 OAuth 回调请求"},
      {"GET", std::nullopt, "OAuth 回调请求格式不正确"},
      // Without its version the line was cut short, or is no HTTP request.
      {"GET /?state=s&code=c", std::nullopt, "OAuth 回调请求格式不正确"},
      {"GET /?state=s&code=c\r\nHost: x\r\n\r\n", std::nullopt, "OAuth 回调请求格式不正确"},
      {"GET /?state=s&code=c FTP/1.1\r\n", std::nullopt, "OAuth 回调请求格式不正确"},
      {"GET\r\n/?code=c HTTP/1.1", std::nullopt, "OAuth 回调请求格式不正确"},
      {"   \r\n", std::nullopt, "OAuth 回调请求格式不正确"},
  };
  for (const auto& c : cases) {
    auto r = read_redirect_query(c.received);
    // An empty map still counts as success here. The page-icon request has no query and is read
    // without error; it is refused later, when the missing state is judged.
    if (c.query) {
      ASSERT_TRUE(r.ok()) << c.received << ": " << r.error();
      EXPECT_EQ(*r, *c.query) << c.received;
    } else {
      ASSERT_FALSE(r.ok()) << c.received;
      EXPECT_EQ(r.error(), c.error) << c.received;
    }
  }
  // A target that does not make a URL fails with the parser's own text.
  auto bad = read_redirect_query("GET :99999/?code=c HTTP/1.1\r\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
}

TEST(RedirectRequest, QueryIsJudgedErrorFirstThenStateThenCode) {
  using Query = std::map<std::string, std::string>;
  struct Case {
    // An error key decides first, even when it is empty or comes with a good state and code. The
    // state must then equal "S" exactly, so neither "s" nor "S " passes. The code is looked at
    // last.
    Query query;
    // None marks a row that must fail. An empty string is a code like any other, so the second row
    // succeeds with "".
    std::optional<std::string> code;
    std::string error;
  } cases[] = {
      {{{"state", "S"}, {"code", "c"}, {"scope", "x"}}, "c", ""},
      {{{"state", "S"}, {"code", ""}}, "", ""},
      {{{"error", "access_denied"}, {"state", "other"}}, std::nullopt, "Google 登录被取消或失败：access_denied"},
      {{{"error", ""}, {"state", "S"}, {"code", "c"}}, std::nullopt, "Google 登录被取消或失败："},
      {{{"code", "c"}}, std::nullopt, "OAuth state 校验失败，请重新登录"},
      {{{"state", "s"}, {"code", "c"}}, std::nullopt, "OAuth state 校验失败，请重新登录"},
      {{{"state", "S "}, {"code", "c"}}, std::nullopt, "OAuth state 校验失败，请重新登录"},
      {{{"state", "S"}}, std::nullopt, "OAuth 回调缺少授权 code"},
  };
  for (const auto& c : cases) {
    auto r = judge_redirect_query(c.query, "S");
    if (c.code) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.code);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(IdTokenClaims, PayloadSegmentReadWithoutTheSignature) {
  // Carries a sub as well, which is not among the three claims that are read.
  const std::string full = base64url_json({{"name", "Grace"}, {"email", "g@x"}, {"picture", "p"}, {"sub", "9"}});
  struct Case {
    // The signature part is not examined: "sig", an empty one and none at all give claims. The
    // payload is read strictly, so padding, characters outside the URL alphabet, a repeated key,
    // text after the object, an array or a number as name each refuse the whole token rather than
    // one field.
    std::string token;
    // None also covers a payload that is well formed but holds none of the three claims. A null
    // counts as absent, so a null email next to a name is accepted, but a null name alone is not.
    std::optional<GoogleIdTokenClaims> claims;
  } cases[] = {
      {"h." + full + ".sig", GoogleIdTokenClaims{"Grace", "g@x", "p"}},
      {"h." + full, GoogleIdTokenClaims{"Grace", "g@x", "p"}},  // no second dot: to the end
      {"." + base64url_json({{"name", "N"}, {"email", nullptr}}) + ".", GoogleIdTokenClaims{"N", std::nullopt, std::nullopt}},
      {"no-dots", std::nullopt},
      {"h." + base64url_no_padding("{\"name\":\"N\"}") + "==.s", std::nullopt},  // padding
      {"h." + base64_standard("{\"name\":\"Nö?>\"}") + ".s", std::nullopt},     // not the URL alphabet
      {"h.!!!.s", std::nullopt},
      {"h." + base64url_json(Json::array({"N", "e", "p"})) + ".s", std::nullopt},
      {"h." + base64url_json({{"name", 5}}) + ".s", std::nullopt},
      {"h." + base64url_no_padding("{\"name\":\"a\",\"name\":\"b\"}") + ".s", std::nullopt},
      {"h." + base64url_json({{"sub", "9"}, {"name", nullptr}}) + ".s", std::nullopt},  // nothing useful
      {"h." + base64url_no_padding("{\"name\":\"a\"} x") + ".s", std::nullopt},
  };
  for (const auto& c : cases) {
    auto claims = decode_id_token_claims(c.token);
    // Presence is compared first and stops the test on a mismatch, because the lines below
    // dereference both sides.
    ASSERT_EQ(claims.has_value(), c.claims.has_value()) << c.token;
    if (!claims) continue;
    EXPECT_EQ(claims->name, c.claims->name) << c.token;
    EXPECT_EQ(claims->email, c.claims->email) << c.token;
    EXPECT_EQ(claims->picture, c.claims->picture) << c.token;
  }
}

TEST(AccessTokenCache, SignInCachesForTheNamedLifetimeOrAnHour) {
  struct Case {
    // None leaves expires_in out of Google's reply, and the token is then cached for 3600 seconds.
    std::optional<std::uint64_t> expires_in;
    std::chrono::seconds expected;
  } cases[] = {{30, std::chrono::seconds(30)}, {std::nullopt, std::chrono::seconds(3600)}};
  for (const auto& c : cases) {
    SignInRig rig;
    Json reply = {{"access_token", "at"}, {"refresh_token", "rt"}};
    if (c.expires_in) reply["expires_in"] = *c.expires_in;
    rig.google_answers(reply, {{"sub", "sub-1"}});
    // The expiry is computed at some moment during the sign-in. It must therefore lie between this
    // time plus the lifetime and the time after the sign-in plus the lifetime, whatever the run
    // took.
    const auto before = rig.clock.monotonic_now();
    ASSERT_TRUE(rig.sign_in().ok());
    auto g = rig.google->token_cache_lock.lock();
    auto expires_at = *rig.google->token_cache.expires_at;
    EXPECT_GE(expires_at, before + c.expected);
    EXPECT_LE(expires_at, rig.clock.monotonic_now() + c.expected);
  }
}

TEST(AccessTokenCache, PoisonedMutexFailsTheSignInAfterTheAccountIsStored) {
  SignInRig rig;
  rig.google_signs_in();
  // The exception leaves the scope while the guard is held, which poisons the lock. The catch
  // keeps it from ending the process, and the join makes sure the lock is poisoned before the
  // sign-in starts.
  std::thread([&] {
    try {
      auto g = rig.google->token_cache_lock.lock();
      throw std::runtime_error("boom");
    } catch (...) {
    }
  }).join();
  auto r = rig.sign_in();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  // The credentials are written before the cache is touched, so the new account is already stored
  // although the caller gets an error.
  EXPECT_TRUE(rig.stored_refresh_token() == "rt-new");
  // No maker sign-in after the failure.
  EXPECT_EQ(rig.event_names().back(), std::string(kGoogleAccountChangedEvent) + " switching");
}

// ---- The whole flow ---------------------------------------------------------------------

TEST(SignInFlow, BrowserRedirectExchangeAndStoredAccount) {
  SignInRig rig;
  rig.signed_in_before("sub-old", "rt-old");
  std::uint16_t port = 0;
  bool lock_held_while_waiting = false;
  // Runs while the sign-in is under way. The lock check asks about the current thread, so it gives
  // true only because the opener is called on the thread that signs in. The port is kept for
  // probing the listener later.
  rig.on_open = [&](const std::string& url) {
    lock_held_while_waiting = rig.google->google_access_lock.held_by_current_thread();
    port = read_authorization_url(url)->port;
  };
  rig.google_answers({{"access_token", "at-new"}, {"expires_in", 3599}, {"refresh_token", "rt-new"},
                      {"id_token", "h." + base64url_json({{"name", "From Token"}, {"picture", "tp"}}) + ".s"}},
                     {{"sub", "sub-new"}, {"email", "grace@example.com"}, {"picture", "up"}});
  // The tokens are asked for only after the browser's connection and the listener closed.
  bool listener_closed_at_exchange = false;
  rig.google_fake.route("POST", "/token", [&](const RecordedRequest&, const std::vector<std::string>&) {
    // This handler runs during the exchange itself, so a refused connection here shows that the
    // listener was closed before the tokens were requested.
    listener_closed_at_exchange = loopback_port_refuses(port);
    return FakeReply::json(200, to_json_text(Json{{"access_token", "at-new"},
                                                   {"expires_in", 3599},
                                                   {"refresh_token", "rt-new"},
                                                   {"id_token", "h." + base64url_json({{"name", "From Token"},
                                                                                       {"picture", "tp"}}) +
                                                                    ".s"}}));
  });
  // Drops what google_answers had scripted, so that the token request reaches the route above. The
  // user information reply has to be scripted again after this.
  rig.google_fake.clear_scripts();
  rig.google_fake.script("GET", "/v1/userinfo",
                         FakeReply::json(200, R"({"sub":"sub-new","email":"grace@example.com","picture":"up"})"));

  auto status = rig.sign_in();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(lock_held_while_waiting);
  EXPECT_TRUE(listener_closed_at_exchange);
  EXPECT_FALSE(rig.google->google_access_lock.held_by_current_thread());

  // The URL the browser was given.
  ASSERT_EQ(rig.opener.opened().size(), 1u);
  auto page = read_authorization_url(rig.opener.opened()[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->endpoint, rig.google_fake.endpoints().auth_url);
  // The keys are collected from the ordered pairs, since a lookup by name would not show the order
  // in the URL.
  std::vector<std::string> keys;
  for (const auto& [k, v] : page->pairs) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                            "code_challenge_method", "access_type", "prompt", "nonce", "state"}));
  EXPECT_EQ(page->query["client_id"], "builtin-id");
  EXPECT_EQ(page->redirect_uri, "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(page->query["response_type"], "code");
  EXPECT_EQ(page->query["scope"], sign_in_scope_text());
  EXPECT_EQ(page->query["code_challenge_method"], "S256");
  EXPECT_EQ(page->query["access_type"], "offline");
  EXPECT_EQ(page->query["prompt"], "consent");
  // No maker service supplies a challenge in this test, so the nonce is a random text made here,
  // as the state is.
  EXPECT_EQ(page->query["nonce"].size(), 32u);
  EXPECT_TRUE(alphanumeric(page->query["nonce"]));
  EXPECT_EQ(page->state.size(), 32u);
  EXPECT_TRUE(alphanumeric(page->state));

  // The browser got the English page, whole.
  EXPECT_TRUE(rig.visit.connected);
  EXPECT_EQ(rig.visit.response, page_response(kEnglishResultPage));
  EXPECT_EQ(rig.visit.error, "");

  // The exchange: the code, the verifier behind the challenge, the same redirect address.
  auto exchanges = rig.google_fake.requests_to("POST", "/token");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].header("content-type"), "application/x-www-form-urlencoded");
  auto form = exchanges[0].form();
  // The fields are checked by position below, so their number is asserted first to keep the
  // indexes in range.
  ASSERT_EQ(form.size(), 6u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"client_id", "builtin-id"}));
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"client_secret", "builtin-secret"}));
  EXPECT_EQ(form[2], (std::pair<std::string, std::string>{"code", "auth-code"}));
  EXPECT_EQ(form[3].first, "code_verifier");
  // PKCE allows verifiers of 43 to 128 characters, so 64 is within the range.
  EXPECT_EQ(form[3].second.size(), 64u);
  EXPECT_TRUE(alphanumeric(form[3].second));
  // Ties the two requests together. The authorization server hashes the verifier and compares it
  // with the challenge from the URL, so a verifier from another attempt would be refused.
  EXPECT_EQ(pkce_code_challenge(form[3].second), page->query["code_challenge"]);
  EXPECT_EQ(form[4], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  // OAuth requires the same redirect address in both requests, including the port picked for this
  // attempt.
  EXPECT_EQ(form[5], (std::pair<std::string, std::string>{"redirect_uri", page->redirect_uri}));
  auto infos = rig.google_fake.requests_to("GET", "/v1/userinfo");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].header("authorization"), "Bearer at-new");

  // The new account is the active one; its profile fills gaps from the token's claims.
  EXPECT_TRUE(rig.stored_refresh_token() == "rt-new");
  // User information comes first and the token's claims only fill what it lacks: it has no name,
  // so "From Token" is used, but its picture "up" wins over "tp".
  EXPECT_EQ(rig.stored_profile_text(),
            R"({"sub":"sub-new","name":"From Token","email":"grace@example.com","picture":"up"})");
  auto old_entry = refresh_token_entry_for_sub("sub-old");
  // Refresh tokens are stored under an entry of their own for each sub, so signing in to another
  // account does not overwrite the old one.
  EXPECT_TRUE(read_credential(&rig.store, *old_entry).value() == std::optional<std::string>("rt-old"));
  {
    // The inner block ends the guard's life before the remaining checks.
    auto g = rig.google->token_cache_lock.lock();
    EXPECT_TRUE(rig.google->token_cache.access_token == "at-new");
    EXPECT_EQ(rig.google->token_cache.sub, "sub-new");
    // Google named 3599 seconds, so no more than that can be left. The lower bound of 3500 allows
    // the run to take up to 99 seconds.
    auto left = *rig.google->token_cache.expires_at - rig.clock.monotonic_now();
    EXPECT_GT(left, std::chrono::seconds(3500));
    EXPECT_LE(left, std::chrono::seconds(3599));
  }

  EXPECT_TRUE(status->signed_in);
  EXPECT_EQ(status->google_data_sub, "sub-new");
  EXPECT_EQ(status->user_name, "From Token");
  EXPECT_EQ(status->account_generation, 1u);

  // Switch, then the maker account's own reports; no service is configured here.
  EXPECT_EQ(rig.event_names(),
            (std::vector<std::string>{kProductAccountChangedEvent, std::string(kGoogleAccountChangedEvent) + " switching",
                                      kProductAccountChangedEvent, kProductAccountChangedEvent}));
  auto events = rig.events.events();
  EXPECT_EQ(events[2].payload["state"], "loading");
  EXPECT_EQ(events[3].payload["state"], "not_connected");
  EXPECT_EQ(events[3].payload["error_code"], "SERVICE_NOT_CONFIGURED");
}

TEST(SignInFlow, TheRequestIsReadUntilTheEndOfItsHead) {
  // Split over segments, after the request line and inside the query: the whole head counts.
  for (std::size_t at : {std::size_t(0), std::size_t(24)}) {
    SCOPED_TRACE(at);
    SignInRig rig;
    rig.google_signs_in();
    BrowserScript split;
    split.chunks = [at](const AuthorizationPage& page) {
      std::string head = "GET /?code=auth-code&state=" + page.state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      // With 0 the cut falls right after the first line feed, so the first segment is the complete
      // request line. With 24 the first segment is "GET /?code=auth-code&sta", which breaks off
      // inside the key state.
      std::size_t cut = at ? at : head.find('\n') + 1;
      return std::vector<std::string>{head.substr(0, cut), head.substr(cut)};
    };
    rig.use_browser(split);
    auto ok = rig.sign_in();
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(rig.visit.response, page_response(kEnglishResultPage));
  }

  // A request line cut at the read limit has no version: refused, nothing answered or sent.
  SignInRig cut;
  BrowserScript endless;
  endless.chunks = [](const AuthorizationPage& page) {
    std::string line = "GET /?code=auth-code&state=" + page.state + "&pad=";
    // The padding alone is as long as the read limit, so the version at the end of the line lies
    // beyond what is read.
    return std::vector<std::string>{line + std::string(kRedirectReadLimit, 'x') + " HTTP/1.1\r\n\r\n"};
  };
  cut.use_browser(endless);
  auto r = cut.sign_in();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "OAuth 回调请求格式不正确");
  EXPECT_EQ(cut.visit.response, "");
  // The code stood in the part that was read, yet it is not exchanged, because the line as a whole
  // was refused.
  EXPECT_EQ(cut.google_fake.request_count(), 0u);

  // A head that never ends is bounded by the read window.
  SignInRig slow;
  BrowserScript unfinished;
  unfinished.chunks = [](const AuthorizationPage& page) {
    // The request line is complete, but the empty line that ends the head never comes, so the
    // listener goes on waiting.
    return std::vector<std::string>{"GET /?code=auth-code&state=" + page.state + " HTTP/1.1\r\nHost: x"};
  };
  slow.use_browser(unfinished);
  auto late = slow.sign_in(quick_bounds());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), std::string(kRedirectReadTimeoutText));
}

TEST(SignInFlow, RedirectFailuresEndTheAttemptAndKeepThePreviousAccount) {
  // The inner lambda holds its own copy of t, because it is called long after this helper has
  // returned.
  auto target = [](std::string t) {
    return BrowserScript::redirect_with([t](const AuthorizationPage&) { return t; });
  };
  BrowserScript lone_method;
  lone_method.chunks = [](const AuthorizationPage&) { return std::vector<std::string>{"GET\r\n\r\n"}; };
  struct Case {
    const char* name;
    BrowserScript script;
    std::string error;  // empty: any text (the URL parser's own)
    bool answered;      // the page was sent
  } cases[] = {
      {"wrong state", BrowserScript::wrong_state(), "OAuth state 校验失败，请重新登录", true},
      {"declined", BrowserScript::error_reply("access_denied"), "Google 登录被取消或失败：access_denied", true},
      {"page icon first", target("/favicon.ico"), "OAuth state 校验失败，请重新登录", true},
      {"no code", BrowserScript::redirect_with([](const AuthorizationPage& p) { return "/?state=" + p.state; }),
       "OAuth 回调缺少授权 code", true},
      {"method alone", lone_method, "OAuth 回调请求格式不正确", false},
      {"closed at once", BrowserScript::close_at_once(), "未收到 OAuth 回调请求", false},
      {"not a URL", target(":99999/?code=c"), "", false},
      {"silent connection", BrowserScript::silent(), std::string(kRedirectReadTimeoutText), false},
      {"no browser", BrowserScript::no_connection(), std::string(kRedirectConnectTimeoutText), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    rig.signed_in_before("sub-old", "rt-old");
    auto profile_before = rig.stored_profile_text();
    // Puts a token in the cache so that the check at the end can tell an untouched cache from an
    // emptied one.
    ASSERT_TRUE(cache_access_token(rig.app, *rig.google, "at-old", 3600, "sub-old").ok());
    std::uint16_t port = 0;
    rig.on_open = [&](const std::string& url) { port = read_authorization_url(url)->port; };
    rig.use_browser(c.script);

    auto r = rig.sign_in(quick_bounds());
    ASSERT_FALSE(r.ok());
    if (c.error.empty())
      EXPECT_FALSE(r.error().empty());
    else
      EXPECT_EQ(r.error(), c.error);
    // The page goes out as soon as the request line can be read, before the query is judged. A
    // wrong state or a refusal by the user therefore still shows the page, while an unreadable
    // request gets no bytes at all.
    EXPECT_EQ(rig.visit.response, c.answered ? page_response(kEnglishResultPage) : "");
    // The listener has to be gone after every kind of failure, or the port would stay open with no
    // attempt behind it.
    EXPECT_TRUE(loopback_port_refuses(port));
    EXPECT_EQ(rig.google_fake.request_count(), 0u);
    // The switch stays done; the previous account stays stored and cached.
    EXPECT_EQ(rig.google->account_generation.load(), 1u);
    EXPECT_TRUE(rig.stored_refresh_token() == "rt-old");
    EXPECT_EQ(rig.stored_profile_text(), profile_before);
    auto g = rig.google->token_cache_lock.lock();
    EXPECT_TRUE(rig.google->token_cache.access_token == "at-old");
    EXPECT_EQ(rig.event_names().back(), std::string(kGoogleAccountChangedEvent) + " switching");
  }
}

TEST(SignInFlow, ConnectionsThatSendNothingDoNotEndTheWait) {
  // Speculative connections before the one that carries the redirect: held open, closed
  // unused, and more of them than are served at once (those wait their turn until the
  // silent ones are dropped after the read bound).
  const SignInOptions short_reads{.wait = {.connect = std::chrono::seconds(20), .read = std::chrono::milliseconds(300)}};
  struct Case {
    const char* name;
    BrowserScript script;
    // The last row needs short reads. Its silent connections fill all the places, so the redirect
    // is served only once they are dropped after 300 milliseconds. The 20 seconds for connecting
    // leave time for that.
    SignInOptions bounds;
    // Zero for the second row, because there the browser closes the early connection itself.
    std::size_t held;  // early connections the listener has to close
  } cases[] = {
      {"one held open", BrowserScript::preconnect_first(), roomy_bounds(), 1},
      {"closed unused", BrowserScript::closed_preconnect_first(), roomy_bounds(), 0},
      {"beyond the open limit", BrowserScript::preconnect_first(kRedirectMaxConnections + 2), short_reads,
       kRedirectMaxConnections + 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    rig.google_signs_in();
    std::uint16_t port = 0;
    rig.on_open = [&](const std::string& url) { port = read_authorization_url(url)->port; };
    rig.use_browser(c.script);
    auto status = rig.sign_in(c.bounds);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->google_data_sub, "sub-new");
    EXPECT_EQ(rig.visit.error, "");
    EXPECT_EQ(rig.visit.response, page_response(kEnglishResultPage));
    // Only the redirect is answered; the others are closed without a byte.
    EXPECT_EQ(rig.visit.early_responses, std::vector<std::string>(c.held));
    // Index 2 of the form is the code, as in the exchange checked above, so the code from the late
    // redirect is the one used.
    EXPECT_EQ(rig.google_fake.requests_to("POST", "/token").at(0).form()[2].second, "auth-code");
    EXPECT_TRUE(loopback_port_refuses(port));
  }
}

TEST(SignInFlow, RequestForAnotherAddressFirstIsTheOneJudged) {
  // A page-icon or other request on the first connection is answered and judged; the
  // redirect that follows on a second connection is never acted on.
  for (const char* target : {"/favicon.ico", "/robots.txt"}) {
    SCOPED_TRACE(target);
    SignInRig rig;
    rig.signed_in_before("sub-old", "rt-old");
    std::uint16_t port = 0;
    rig.on_open = [&](const std::string& url) { port = read_authorization_url(url)->port; };
    rig.use_browser(BrowserScript::other_request_first(target));
    auto r = rig.sign_in();
    ASSERT_FALSE(r.ok());
    // Neither address carries a query, so the state is missing and the attempt fails on that.
    EXPECT_EQ(r.error(), "OAuth state 校验失败，请重新登录");
    // The unrelated request gets the page, and the real redirect on the next connection gets
    // nothing, since one readable request ends the wait.
    EXPECT_EQ(rig.visit.early_responses, std::vector<std::string>{page_response(kEnglishResultPage)});
    EXPECT_EQ(rig.visit.response, "");
    EXPECT_TRUE(loopback_port_refuses(port));
    EXPECT_EQ(rig.google_fake.request_count(), 0u);
    EXPECT_TRUE(rig.stored_refresh_token() == "rt-old");
  }
}

TEST(SignInFlow, SilentAndClosedConnectionsEndTheWaitWithWhatBecameOfThem) {
  // Once no new connection is taken, the failure names the fate of the last dropped one;
  // a browser that never connected gets the connection time-out.
  struct Case {
    const char* name;
    BrowserScript script;
    // Connections do arrive in both rows, so the connection time-out would be the wrong text.
    // Silence until the read bound and closing without a byte are told apart.
    std::string error;
  } cases[] = {
      {"held open, no redirect", BrowserScript::preconnect_first(2, BrowserScript::silent()),
       std::string(kRedirectReadTimeoutText)},
      {"closed, no redirect", BrowserScript::closed_preconnect_first(BrowserScript::close_at_once()),
       "未收到 OAuth 回调请求"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    rig.use_browser(c.script);
    auto r = rig.sign_in(quick_bounds());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(rig.visit.response, "");
    EXPECT_EQ(rig.google_fake.request_count(), 0u);
  }
}

TEST(SignInFlow, StoredLanguageChoosesThePage) {
  struct Case {
    const char* language;
    std::string_view page;
  } cases[] = {{"zh", kChineseResultPage}, {"zh-CN", kEnglishResultPage}, {"en", kEnglishResultPage}};
  for (const auto& c : cases) {
    SignInRig rig;
    rig.set_language(c.language);
    // A wrong state is enough here, because the page is sent before the state is checked; no
    // Google replies are needed.
    rig.use_browser(BrowserScript::wrong_state());
    (void)rig.sign_in();
    EXPECT_EQ(rig.visit.response, page_response(c.page)) << c.language;
  }
}

TEST(SignInFlow, GoogleRepliesThatRefuseTheAccount) {
  const std::string bad_request = R"({"error":"invalid_grant"})";
  struct Case {
    const char* name;
    std::function<void(SignInRig&)> google;
    // Only the start of the message is compared, through rfind at position 0, which matches
    // nowhere else in the text.
    std::string error_prefix;
  } cases[] = {
      {"exchange refused",
       [&](SignInRig& rig) { rig.google_fake.script("POST", "/token", FakeReply::json(400, bad_request)); },
       "换取 Google token 失败：HTTP 400 Bad Request，{\"error\":\"invalid_grant\"}"},
      {"user information refused",
       [](SignInRig& rig) {
         rig.google_fake.script("POST", "/token", FakeReply::json(200, R"({"access_token":"a","refresh_token":"r"})"));
         rig.google_fake.script("GET", "/v1/userinfo", FakeReply::json(401, "{}"));
       },
       "读取 Google 账户信息失败：HTTP 401 Unauthorized，{}"},
      {"blank sub",
       [](SignInRig& rig) { rig.google_answers({{"access_token", "a"}, {"refresh_token", "r"}}, {{"sub", "  "}}); },
       "GOOGLE_IDENTITY_INVALID"},
      {"no refresh token for another account",
       [](SignInRig& rig) { rig.google_answers({{"access_token", "a"}}, {{"sub", "sub-other"}}); },
       "Google 未返回新账号的安全凭据，请重新登录。"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    rig.signed_in_before("sub-old", "rt-old");
    auto profile_before = rig.stored_profile_text();
    c.google(rig);
    auto r = rig.sign_in();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    EXPECT_TRUE(rig.stored_refresh_token() == "rt-old");
    EXPECT_EQ(rig.stored_profile_text(), profile_before);
    auto g = rig.google->token_cache_lock.lock();
    // Three of the rows did receive an access token. It must not reach the cache, because it
    // belongs to an account that was not accepted.
    EXPECT_FALSE(rig.google->token_cache.access_token);
  }
}

TEST(SignInFlow, NoRefreshTokenForTheStoredAccountKeepsItsToken) {
  SignInRig rig;
  rig.signed_in_before("sub-old", "rt-old");
  // The sub equals the stored one, so the missing refresh token is no error and the old one stays
  // valid for this account. Compare the row with sub-other above, which fails.
  rig.google_answers({{"access_token", "at-2"}, {"expires_in", 100}},
                     {{"sub", "sub-old"}, {"name", ""}, {"email", "new@example.com"}});
  auto r = rig.sign_in();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(rig.stored_refresh_token() == "rt-old");
  // Present values replace, an empty name included; the profile is not merged.
  EXPECT_EQ(rig.stored_profile_text(), R"({"sub":"sub-old","name":"","email":"new@example.com","picture":null})");
  auto g = rig.google->token_cache_lock.lock();
  EXPECT_TRUE(rig.google->token_cache.access_token == "at-2");
}

TEST(SignInFlow, ClientOverrides) {
  {
    // Blank overrides are ignored; the built-in client signs in.
    SignInRig rig;
    rig.google_signs_in();
    // The ideographic space U+3000 counts as blank just like the space and the tab.
    auto r = rig.sign_in(roomy_bounds(), " \t", "\u3000");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_authorization_url(rig.opener.opened()[0])->query["client_id"], "builtin-id");
    EXPECT_TRUE(rig.store.targets().size() == 3u);  // account token, active account, profile
  }
  {
    // A valid override is saved trimmed and used for the URL and the exchange.
    SignInRig rig;
    rig.google_signs_in();
    // The blanks around both values have to be gone in every place checked below: the URL, the
    // exchange form and the saved id.
    auto r = rig.sign_in(roomy_bounds(), std::string(" ") + kTestClientId + " ", " own-secret ");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_authorization_url(rig.opener.opened()[0])->query["client_id"], kTestClientId);
    auto form = rig.google_fake.requests_to("POST", "/token").at(0).form();
    EXPECT_EQ(form[0].second, kTestClientId);
    EXPECT_TRUE(form[1].second == "own-secret");
    EXPECT_EQ(resolve_client_id(rig.app).value(), kTestClientId);
  }
  {
    // A malformed id fails before the switch: nothing saved, opened or announced.
    SignInRig rig;
    auto r = rig.sign_in(roomy_bounds(), "not-a-desktop-client", "s");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Client ID 格式看起来不正确，请确认复制的是 Desktop App Client ID");
    // The generation stays 0, while the failures after the switch leave it at 1. The id is thus
    // checked before any state changes.
    EXPECT_EQ(rig.google->account_generation.load(), 0u);
    EXPECT_TRUE(rig.opener.opened().empty());
    EXPECT_TRUE(rig.events.events().empty());
    EXPECT_TRUE(rig.store.targets().empty());
  }
}

TEST(SignInFlow, OpenerFailureIsTheAnswer) {
  SignInRig rig;
  std::uint16_t port = 0;
  rig.on_open = [&](const std::string& url) { port = read_authorization_url(url)->port; };
  // The next open call fails with this text, which has to reach the caller unchanged.
  rig.opener.fail_next("failed to start xdg-open: No such file or directory");
  auto r = rig.sign_in(quick_bounds());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to start xdg-open: No such file or directory");
  // The switch comes before the browser is opened and is not taken back when opening fails.
  EXPECT_EQ(rig.google->account_generation.load(), 1u);
  EXPECT_FALSE(rig.visit.opened);
}

namespace {

// A maker service that issues a challenge and notes the hand-off.
class ChallengingMaker : public ProductSignInHandoff {
 public:
  // Returns the same challenge on each call, so the test can look for its nonce in the URL and its
  // id in the hand-off.
  std::optional<ProductAuthChallenge> request_sign_in_challenge(App&) override {
    return ProductAuthChallenge{"ch-1", "maker-nonce", "2099-01-01T00:00:00Z"};
  }
  // Keeps copies of what it is given, because the references and the string view are only sure to
  // be valid during the call.
  void product_sign_in(App&, const std::optional<ProductAuthChallenge>& challenge,
                       const std::optional<std::string>& id_token, std::string_view sub) override {
    handed = true;
    challenge_id = challenge ? std::optional(challenge->challenge_id) : std::nullopt;
    token = id_token;
    google_sub = sub;
  }
  // Stays false if the hand-off never happens, which empty fields alone would not show clearly.
  bool handed = false;
  std::optional<std::string> challenge_id, token;
  std::string google_sub;
};

}  // namespace

TEST(SignInFlow, MakerChallengeNonceAndHandOff) {
  SignInRig rig;
  auto maker = std::make_shared<ChallengingMaker>();
  // Must be registered before the sign-in, which looks the service up in the app. The test keeps
  // its own shared pointer to read the recorded values afterwards.
  rig.app.manage<ProductSignInHandoff>(maker);
  // "x.y.z" has no readable payload. The sign-in still succeeds, and the token is handed on
  // exactly as received.
  rig.google_answers({{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "x.y.z"}}, {{"sub", "sub-9"}});
  auto r = rig.sign_in();
  ASSERT_TRUE(r.ok()) << r.error();
  // The nonce of the challenge takes the place of the random one, so that the id token can be tied
  // to this challenge.
  EXPECT_EQ(read_authorization_url(rig.opener.opened()[0])->query["nonce"], "maker-nonce");
  EXPECT_TRUE(maker->handed);
  EXPECT_EQ(maker->challenge_id, "ch-1");
  EXPECT_TRUE(maker->token == "x.y.z");
  EXPECT_EQ(maker->google_sub, "sub-9");
}

TEST(SignInFlow, ConfiguredMakerServiceWithoutChallengeAsksForTheIdentity) {
  SignInRig rig;
  // Configured, but nothing answers there: no challenge.
  ScopedEnv api("ARDUN_PRODUCT_API_BASE_URL", "https://127.0.0.1:9");
  rig.google_signs_in();
  auto r = rig.sign_in();
  ASSERT_TRUE(r.ok()) << r.error();
  auto events = rig.events.events();
  ASSERT_FALSE(events.empty());
  // The Google sign-in itself succeeds; the missing maker identity shows only in the last event.
  EXPECT_EQ(events.back().payload["state"], "unknown");
  EXPECT_EQ(events.back().payload["error_code"], "GOOGLE_IDENTITY_REQUIRED");
  // Without a challenge the nonce falls back to the random text of 32 characters.
  EXPECT_EQ(read_authorization_url(rig.opener.opened()[0])->query["nonce"].size(), 32u);
}

TEST(SignInFlow, PoisonedAccessLockAnswersBeforeAnything) {
  SignInRig rig;
  std::thread([&] {
    try {
      // Poisons the lock that guards the whole sign-in, not the one of the token cache. It is
      // taken first, so this failure comes before the switch, whereas the poisoned cache lock is
      // noticed only after the account is stored.
      auto g = lock_google_access(*rig.google);
      throw std::runtime_error("boom");
    } catch (...) {
    }
  }).join();
  auto r = rig.sign_in(quick_bounds());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  // Nothing has changed at this point: no switch, no browser and no event, so the caller sees the
  // error alone.
  EXPECT_EQ(rig.google->account_generation.load(), 0u);
  EXPECT_TRUE(rig.opener.opened().empty());
  EXPECT_TRUE(rig.events.events().empty());
}
