/*
 * Assembles the start-up configuration: names, version, the "main" window, the page policy, the
 * icon and the assets. The overload without arguments passes the embedded table to the other one,
 * which accepts any table.
 */
#include "shell/generated_context.hpp"

#include "core/app.hpp"

namespace ardun {

// Adjacent literals join into one string, so a piece that another follows must end with its
// semicolon and space.
const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; base-uri 'self'; connect-src 'none'; "
    "img-src 'self' data: https://*.googleusercontent.com; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; object-src 'none'; frame-src 'none'; child-src 'none'; form-action 'none'";

// The application mark: a rounded square with a check.
static const char* const kAppIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="4" y="4" width="56" height="56" rx="14" fill="#2f6fde"/>)"
    R"(<path d="M19 33l9 9 18-20" fill="none" stroke="#fff" stroke-width="7" stroke-linecap="round" )"
    R"(stroke-linejoin="round"/></svg>)";

Result<GeneratedContext> build_generated_context(std::span<const EmbeddedAsset> assets) {
  // Checked first because the main window configured below opens this page. The table's key has a
  // leading slash, the window's page name has none.
  if (!find_embedded_asset(assets, "/index.html")) return err("the embedded assets have no /index.html");
  GeneratedContext c;
  c.product_name = "Ardun";
  c.version = kAppVersion;
  c.identifier = kAppIdentifier;
  c.windows.push_back(WindowConfig{"main", "index.html", "Ardun", 1440, 900, 1120, 720});
  c.content_security_policy = kContentSecurityPolicy;
  c.icon = platform::AppIcon{kAppIconSvg};
  c.assets = assets;
  return c;
}

Result<GeneratedContext> build_generated_context() { return build_generated_context(embedded_asset_table()); }

}  // namespace ardun
