#pragma once
// The application's windows and web content as a web-view host opens and serves them.
#include <span>
#include <string>
#include <vector>

#include "platform/embedded_assets.hpp"
#include "platform/platform.hpp"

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

}  // namespace ardun
