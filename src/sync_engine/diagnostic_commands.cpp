/*
 * Lets the front end add an entry to the diagnostic log and open the folder that holds it. Both
 * handlers hand their work to run_blocking, which turns the returned Answer into the reply, while
 * bad arguments are refused before any work is queued.
 */
#include "sync_engine/diagnostic_commands.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/text.hpp"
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
      // U+FFFD takes three bytes, so the text can outgrow the reserve: the bytes 61 FF 62 come out
      // as five bytes.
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
  // Written before the opener runs, so the entry is attempted even when opening the folder fails.
  write_diagnostic_event(app, "diagnostic_log_folder_opened", Json(nullptr));
  ARDUN_TRY(app.platform().opener->open_folder(folder));
  return utf8_or_replacement(folder.native());
}

namespace commands {

void handle_sync_record_diagnostic_event(Call call) {
  auto event = read_string_argument(call.inv, "event");
  if (!event.ok()) return call.fail(event.error());
  auto details = read_any_argument(call.inv, "details");
  if (!details.ok()) return call.fail(details.error());
  if (!is_valid_diagnostic_event_name(*event)) return call.fail(kInvalidDiagnosticEventNameText);
  // Taken out first because std::move(call) gives the call away in the same expression that builds
  // the lambda.
  App* app = call.app;
  run_blocking(std::move(call), [app, name = std::move(*event), details = std::move(*details)]() mutable -> Answer {
    write_diagnostic_event(*app, name, std::move(details));
    return OrderedJson(nullptr);
  });
}

void handle_sync_open_diagnostic_log_folder(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_ASSIGN(std::string path, open_diagnostic_log_folder(*app));
    return OrderedJson(std::move(path));
  });
}

}  // namespace commands
}  // namespace ardun
