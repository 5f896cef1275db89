#include "core/diagnostic_folder.hpp"

#include <filesystem>
#include <system_error>

#include "common/text.hpp"
#include "core/app.hpp"
#include "core/diagnostic_log.hpp"

namespace ardun {

namespace {

// Path bytes that are not UTF-8 become U+FFFD, one per offending byte.
std::string utf8_or_replacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0, len = 0;
  while (pos < bytes.size()) {
    if (decode_utf8_at(bytes, pos, &len)) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      append_utf8(out, 0xFFFD);
      pos += 1;
    }
  }
  return out;
}

}  // namespace

Result<std::string> open_diagnostic_log_folder(App& app) {
  ARDUN_ASSIGN(std::filesystem::path folder, resolve_app_data_folder(app));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec.message());
  write_diagnostic_event(app, "diagnostic_log_folder_opened", Json(nullptr));
  ARDUN_TRY(app.platform().opener->open_folder(folder));
  return utf8_or_replacement(folder.native());
}

}  // namespace ardun
