#include "core/diagnostic_folder.hpp"

#include <filesystem>
#include <system_error>

#include "common/private_files.hpp"
#include "common/text.hpp"
#include "core/app.hpp"
#include "core/diagnostic_log.hpp"

namespace ardun {

Result<std::string> open_diagnostic_log_folder(App& app) {
  ARDUN_ASSIGN(std::filesystem::path folder, resolve_app_data_folder(app));
  if (std::error_code ec = create_private_directories(folder)) return err(ec.message());
  write_diagnostic_event(app, "diagnostic_log_folder_opened", Json(nullptr));
  ARDUN_TRY(app.platform().opener->open_folder(folder));
  return utf8_or_replacement(folder.native());
}

}  // namespace ardun
