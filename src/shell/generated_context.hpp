#pragma once
// The application's embedded configuration and assets, as start-up builds them.
#include <span>

#include "common/result.hpp"
#include "platform/window_config.hpp"

namespace ardun {

// The policy sent with every page: scripts, styles and the base only from the own
// origin (styles may be inline), images also from data URLs and Google's account
// pictures, nothing else reached over the network.
extern const char* const kContentSecurityPolicy;

// Fails when the asset table has no "/index.html".
Result<GeneratedContext> build_generated_context(std::span<const EmbeddedAsset> assets);
Result<GeneratedContext> build_generated_context();

}  // namespace ardun
