// The URL parser and the form encoding. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "common/url.hpp"

namespace {

using namespace ardun;

void parse_and_reparse(std::string_view input) {
  auto parsed = url::parse_url(input);
  if (!parsed.ok()) return;
  // A serialised URL parses back to itself.
  const std::string href = parsed->serialize();
  auto again = url::parse_url(href);
  if (!again.ok() || again->serialize() != href) std::abort();
  (void)parsed->port_or_default();
  (void)parsed->path_text();
}

void form_round_trip(std::string_view input) {
  for (const auto& [key, value] : url::form_urldecode(input))
    if (!is_valid_utf8(key) || !is_valid_utf8(value)) std::abort();
  // NUL-separated keys and values: encoding them and decoding gives them back.
  if (!is_valid_utf8(input)) return;
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    std::size_t end = input.find('\0', start);
    pieces.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < pieces.size(); i += 2)
    pairs.emplace_back(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : "");
  if (url::form_urldecode(url::form_urlencode(pairs)) != pairs) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: parse_and_reparse(text); break;
    case 1: form_round_trip(text); break;
    case 2:
      for (auto set : {url::EncodeSet::kC0Control, url::EncodeSet::kFragment, url::EncodeSet::kQuery,
                       url::EncodeSet::kSpecialQuery, url::EncodeSet::kPath, url::EncodeSet::kUserinfo,
                       url::EncodeSet::kComponent, url::EncodeSet::kFormUrlencoded}) {
        // Every set leaves '%' or encodes it; either way decoding an encoding of text
        // without '%' gives it back.
        if (text.find('%') == std::string_view::npos &&
            url::percent_decode(url::percent_encode(text, set)) != text)
          std::abort();
      }
      break;
  }
  return 0;
}
