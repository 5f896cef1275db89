/*
 * Finds an embedded file by scanning the table for its exact path, and unpacks it in one call.
 */
#include "platform/embedded_assets.hpp"

#include <brotli/decode.h>

namespace ardun {

const EmbeddedAsset* find_embedded_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& a : table)
    if (a.path == path) return &a;
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  std::size_t decoded = out.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written, so a short
  // result is refused too.
  if (BrotliDecoderDecompress(asset.size, asset.data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.original_size)
    return err("the embedded asset " + std::string(asset.path) + " is damaged");
  return out;
}

}  // namespace ardun
