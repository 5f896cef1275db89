#pragma once
// A sign-in rig: the account fixture's application wired to a fake Google and to a
// scripted browser that the recording opener hands every URL to.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "common/json.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/scripted_browser.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/oauth_sign_in.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "product_identity/product_identity_state.hpp"
#include "core/app.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "google_tasks/oauth_client_config.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun::testing {

inline constexpr const char* kTestClientId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// Short bounds: no test waits minutes for a browser that never comes.
inline SignInOptions quick_bounds() {
  return SignInOptions{.wait = {.connect = std::chrono::milliseconds(300), .read = std::chrono::milliseconds(300)}};
}
// Bounds that a scripted browser always meets.
inline SignInOptions roomy_bounds() {
  return SignInOptions{.wait = {.connect = std::chrono::seconds(20), .read = std::chrono::seconds(20)}};
}

inline bool loopback_port_refuses(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
  ::close(fd);
  return refused;
}

inline std::string base64url_json(const Json& payload) { return base64url_no_padding(to_json_text(payload)); }

struct SignInRig {
  ScopedEnv no_env_id{kClientIdEnvVar, std::nullopt};
  ScopedEnv no_env_secret{kClientSecretEnvVar, std::nullopt};
  ScopedEnv no_product_api{"ARDUN_PRODUCT_API_BASE_URL", std::nullopt};
  FakeGoogle google_fake;
  TempDir dir;
  platform::headless::Folders folders{dir.path(), dir.path()};
  platform::headless::TestClock clock;
  std::unique_ptr<ScriptedBrowser> browser = std::make_unique<ScriptedBrowser>(BrowserScript::success());
  // Runs on the sign-in thread when the URL is handed over, before the browser starts.
  std::function<void(const std::string&)> on_open;
  platform::headless::RecordingOpener opener{[this](const std::string& url) {
    if (on_open) on_open(url);
    browser->open(url);
  }};
  platform::headless::RecordingEvents events;
  platform::headless::MemoryCredentials store;
  std::shared_ptr<GoogleTasksState> google = std::make_shared<GoogleTasksState>();
  std::shared_ptr<ProductIdentityState> product = std::make_shared<ProductIdentityState>();
  App app;

  SignInRig()
      : app(platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                               .credentials = &store},
            config(), 1) {
    app.manage(google);
    app.manage(product);
  }

  AppConfig config() {
    AppConfig c;
    c.google = google_fake.endpoints();
    c.builtin_client_id = "builtin-id";
    c.builtin_client_secret = "builtin-secret";
    return c;
  }

  void use_browser(BrowserScript script) { browser = std::make_unique<ScriptedBrowser>(std::move(script)); }

  // Google's replies for a successful exchange and user information.
  void google_answers(Json token_reply, Json user_info) {
    google_fake.script("POST", "/token", FakeReply::json(200, to_json_text(token_reply)));
    google_fake.script("GET", "/v1/userinfo", FakeReply::json(200, to_json_text(user_info)));
  }
  void google_signs_in(std::string sub = "sub-new", std::string refresh = "rt-new") {
    google_answers({{"access_token", "at-new"}, {"expires_in", 3599}, {"refresh_token", refresh},
                    {"token_type", "Bearer"}},
                   {{"sub", sub}, {"name", "Grace"}, {"email", "grace@example.com"},
                    {"picture", "https://pictures.example/grace"}});
  }

  Result<GoogleAuthStatus> sign_in(const SignInOptions& options = roomy_bounds(),
                                   std::optional<std::string> id_override = std::nullopt,
                                   std::optional<std::string> secret_override = std::nullopt) {
    auto r = run_oauth_sign_in(app, *google, id_override, secret_override, options);
    visit = browser->wait();
    return r;
  }

  std::filesystem::path legacy() { return dir.path() / "com.korvanta.ardun" / "google_auth_state.json"; }
  void signed_in_before(std::string sub, std::string token) {
    ASSERT_TRUE(store_account_credentials(&store, legacy(), sub, token).ok());
    ASSERT_TRUE(save_stored_profile(app, StoredUserProfile{sub, "Ada", "ada@example.com", std::nullopt}).ok());
  }
  std::optional<std::string> stored_refresh_token() {
    auto t = load_refresh_token(&store, legacy());
    return t.ok() ? *t : std::nullopt;
  }
  std::optional<std::string> stored_profile_text() {
    auto p = load_stored_profile(app);
    return p ? std::optional<std::string>(stored_profile_json(*p)) : std::nullopt;
  }

  void set_language(const std::string& value) {
    auto folder = dir.path() / "com.korvanta.ardun";
    std::filesystem::create_directories(folder);
    auto conn = sqlite::Connection::open(folder / "app_preferences.sqlite3", sqlite::read_write_create_flags());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec("CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                           "updated_at TEXT NOT NULL); INSERT OR REPLACE INTO app_settings VALUES ('pellumoLanguage', '" +
                           value + "', '0')")
                    .ok());
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : events.events())
      names.push_back(e.name + (e.payload.contains("switching") ? " switching" : ""));
    return names;
  }

  BrowserVisit visit;
};

}  // namespace ardun::testing
