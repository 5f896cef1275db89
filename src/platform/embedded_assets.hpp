#pragma once
// The front end's files, brotli-compressed into the program at build time.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/…"
  std::string_view mime;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t original_size;
};

// The generated table (build/generated/embedded_assets_data.cpp).
std::span<const EmbeddedAsset> embedded_asset_table();

// Null when no asset has exactly this path.
const EmbeddedAsset* find_embedded_asset(std::span<const EmbeddedAsset> table, std::string_view path);
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace ardun
