#pragma once
// The application's embedded configuration and assets, as start-up builds them.
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "shell/embedded_assets.hpp"

namespace ardun {

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the application's own origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct GeneratedContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  platform::AppIcon icon;
  std::span<const EmbeddedAsset> assets;
};

// The policy sent with every page: scripts, styles and the base only from the own
// origin (styles may be inline), images also from data URLs and Google's account
// pictures, nothing else reached over the network.
extern const char* const kContentSecurityPolicy;

// Fails when the asset table has no "/index.html".
Result<GeneratedContext> build_generated_context(std::span<const EmbeddedAsset> assets);
Result<GeneratedContext> build_generated_context();

}  // namespace ardun
