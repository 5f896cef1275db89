// Every quoted include under src/ points down the chain
//   common < platform < core < features < shell < executables,
// so that no lower folder can come to depend on a higher one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Layer { common, platform, platform_impl, core, feature, shell, executable };

// Where a path under src/ sits, and the folder that counts as "its own".
struct Place {
  Layer layer;
  std::string unit;
};

constexpr std::string_view kFeatures[] = {"sync_engine",  "google_tasks",     "updates",    "analytics",
                                          "analytics_schema", "product_identity", "product_api"};

std::optional<Place> place_of(const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) {
    if (path == "main.cpp") return Place{Layer::executable, "main.cpp"};
    return std::nullopt;
  }
  const std::string top = path.substr(0, slash);
  if (top == "common") return Place{Layer::common, top};
  if (top == "core") return Place{Layer::core, top};
  if (top == "shell") return Place{Layer::shell, top};
  if (top == "headless") return Place{Layer::executable, top};
  if (top == "platform") {
    const std::string rest = path.substr(slash + 1);
    if (rest.find('/') == std::string::npos) return Place{Layer::platform, top};
    const std::string impl = rest.substr(0, rest.find('/'));
    if (impl == "linux" || impl == "headless") return Place{Layer::platform_impl, "platform/" + impl};
    return std::nullopt;
  }
  for (std::string_view f : kFeatures)
    if (top == f) return Place{Layer::feature, top};
  return std::nullopt;
}

// The features that lean on another one, by the include they need. The sync engine runs
// on the Google account state and keeps Google's task records, but reaches Google's Tasks
// only through the remote it declares; the Google client implements that remote, picks
// the sign-in result page by the interface language and sends the task changes the
// engine describes; both record analytics events; the account state resets the product
// identity when the Google account changes.
struct FeatureEdge {
  std::string_view from;
  std::string_view to;  // a folder ("analytics/") or one header
};
constexpr FeatureEdge kFeatureEdges[] = {
    {"sync_engine", "analytics/"},
    {"sync_engine", "google_tasks/account_state.hpp"},
    {"sync_engine", "google_tasks/access_tokens.hpp"},
    {"sync_engine", "google_tasks/stored_credentials.hpp"},
    {"sync_engine", "google_tasks/task_records.hpp"},
    {"google_tasks", "analytics/"},
    {"google_tasks", "product_identity/"},
    {"google_tasks", "sync_engine/app_preferences.hpp"},
    {"google_tasks", "sync_engine/task_changes.hpp"},
    {"google_tasks", "sync_engine/task_remote.hpp"},
    // The maker session lives in the same credential store; the start-up restore reads
    // the Google account's status under its account lock, and the sign-out falls back
    // to the verified Google account.
    {"product_identity", "google_tasks/credential_store.hpp"},
    {"product_identity", "google_tasks/account_state.hpp"},
    {"product_identity", "google_tasks/account_status.hpp"},
    {"product_identity", "google_tasks/stored_credentials.hpp"},
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool allowed(const Place& from, const Place& to, const std::string& include) {
  if (from.unit == to.unit) return true;
  switch (from.layer) {
    case Layer::common:
      return false;
    case Layer::platform:
    case Layer::platform_impl:
      return to.layer == Layer::common || to.layer == Layer::platform;
    case Layer::core:
      return to.layer == Layer::common || to.layer == Layer::platform;
    case Layer::feature:
      if (to.layer == Layer::feature)
        return std::any_of(std::begin(kFeatureEdges), std::end(kFeatureEdges), [&](const FeatureEdge& e) {
          return e.from == from.unit && starts_with(include, e.to);
        });
      return to.layer == Layer::common || to.layer == Layer::platform || to.layer == Layer::core;
    case Layer::shell:
      return to.layer != Layer::executable && to.layer != Layer::platform_impl;
    case Layer::executable:
      return to.layer != Layer::executable;
  }
  return false;
}

struct Include {
  std::string file;  // relative to src/
  int line;
  std::string target;
};

std::vector<Include> quoted_includes(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
      ++line;
      std::smatch m;
      if (std::regex_search(text, m, kInclude))
        out.push_back({fs::relative(entry.path(), src).generic_string(), line, m[1].str()});
    }
  }
  std::sort(out.begin(), out.end(), [](const Include& a, const Include& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return out;
}

// The rule itself, on includes the tree does not have (and must not get).
TEST(Layering, TheRuleRefusesEveryUpwardStep) {
  struct Case {
    const char* file;
    const char* include;
    bool ok;
  };
  const Case cases[] = {
      {"common/json.cpp", "common/text.hpp", true},
      {"common/json.cpp", "platform/platform.hpp", false},
      {"platform/platform.hpp", "common/result.hpp", true},
      {"platform/platform.hpp", "core/app.hpp", false},
      {"platform/linux/desktop/desktop_host.cpp", "platform/linux/single_instance.hpp", true},
      {"platform/linux/linux_platform.cpp", "platform/headless/headless_platform.hpp", false},
      {"platform/headless/headless_shell.cpp", "core/app.hpp", false},
      {"core/app.cpp", "platform/platform.hpp", true},
      {"core/app.cpp", "platform/linux/linux_platform.hpp", false},
      {"core/app.cpp", "sync_engine/sqlite_db.hpp", false},
      {"sync_engine/sync_run.cpp", "google_tasks/task_records.hpp", true},
      // The engine reaches Google's Tasks only through its remote.
      {"sync_engine/sync_run.cpp", "google_tasks/task_reads.hpp", false},
      {"sync_engine/queue_push.cpp", "google_tasks/task_sync_push.hpp", false},
      {"google_tasks/oauth_sign_in.cpp", "sync_engine/app_preferences.hpp", true},
      {"google_tasks/task_writes.cpp", "sync_engine/pending_queue.hpp", false},
      {"analytics/event_pipeline.cpp", "sync_engine/sqlite_db.hpp", false},
      {"product_identity/product_sign_in.cpp", "core/app.hpp", true},
      {"sync_engine/queue_status.cpp", "shell/commands.hpp", false},
      {"google_tasks/access_tokens.cpp", "platform/headless/memory_credentials.hpp", false},
      {"shell/startup.cpp", "google_tasks/account_state.hpp", true},
      {"shell/commands/task_commands.cpp", "shell/commands.hpp", true},
      {"shell/tray.cpp", "platform/linux/single_instance.hpp", false},
      {"shell/tray.cpp", "headless/host_shell.hpp", false},
      {"headless/host_shell.cpp", "platform/headless/headless_shell.hpp", true},
      {"main.cpp", "shell/startup.hpp", true},
  };
  for (const Case& c : cases) {
    const auto from = place_of(c.file);
    const auto to = place_of(c.include);
    ASSERT_TRUE(from && to) << c.file << " -> " << c.include;
    EXPECT_EQ(allowed(*from, *to, c.include), c.ok) << c.file << " -> " << c.include;
  }
  EXPECT_FALSE(place_of("gadgets/widget.cpp"));
  EXPECT_FALSE(place_of("platform/windows/registry.cpp"));
}

TEST(Layering, NoIncludePointsUpTheChain) {
  const fs::path src = fs::path(ARDUN_SOURCE_DIR) / "src";
  const auto includes = quoted_includes(src);
  ASSERT_FALSE(includes.empty());
  std::vector<std::string> faults;
  for (const Include& inc : includes) {
    const std::string where = "src/" + inc.file + ":" + std::to_string(inc.line) + " includes \"" + inc.target + "\"";
    const auto from = place_of(inc.file);
    if (!from) {
      faults.push_back("src/" + inc.file + " lies in no layer; give its folder a place in the chain");
      continue;
    }
    const auto to = place_of(inc.target);
    if (!to || !fs::exists(src / inc.target)) {
      faults.push_back(where + ", which is no file of a layer under src/");
      continue;
    }
    if (!allowed(*from, *to, inc.target)) faults.push_back(where + ", a folder above its own");
  }
  std::string report;
  for (const auto& f : faults) report += f + "\n";
  EXPECT_TRUE(faults.empty()) << report;
}

}  // namespace
