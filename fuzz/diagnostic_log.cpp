// The diagnostic log's readers: the sanitiser over a details value as the front end sends
// it, the timestamp of one line, and the prune over an existing log file. The first byte
// picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "core/diagnostic_log.hpp"

namespace {

using namespace ardun;

constexpr std::uint64_t kNow = 1767225600;

// No member whose key names a secret survives, at any depth, and strings are bounded.
void check_sanitised(const Json& v) {
  if (v.is_string()) {
    if (v.get_ref<const std::string&>().size() > kDiagnosticStringBound * 4 + 3) std::abort();
  } else if (v.is_array()) {
    for (const Json& e : v) check_sanitised(e);
  } else if (v.is_object()) {
    for (const auto& [key, member] : v.items()) {
      const std::string lower = ascii_lower(key);
      for (const char* fragment : {"note", "title", "description", "email", "token", "secret", "credential",
                                   "authorization"})
        if (lower.find(fragment) != std::string::npos) std::abort();
      check_sanitised(member);
    }
  }
}

const std::filesystem::path& log_folder() {
  static const std::filesystem::path folder = [] {
    // Memory-backed when there is such a folder: the prune runs on every third input.
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "ardun-fuzz-log-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(log_folder(), ec); });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void prune(std::string_view content) {
  const auto log = log_folder() / kDiagnosticLogFileName;
  {
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  DiagnosticLogState state;
  prune_diagnostic_log(state, log_folder(), kNow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto details = json::read_text(text, json::any); details.ok()) {
        Json clean = sanitize_diagnostic_value(std::move(*details));
        check_sanitised(clean);
        if (!is_valid_utf8(to_json_text(clean))) std::abort();
      }
      break;
    case 1: (void)diagnostic_record_timestamp(text); break;
    case 2: prune(text); break;
  }
  return 0;
}
