#pragma once
// The shell's own commands. The first three run synchronously on the event loop's
// thread inside the dispatcher; `open_product_page` is an ordinary handler task.
#include <optional>
#include <string>

#include "shell/commands.hpp"

namespace ardun::commands {

Answer toggle_main_window(App& app, const Invocation& inv);
Answer hide_main_window_to_tray(App& app, const Invocation& inv);
Answer exit_application(App& app, const Invocation& inv);

void open_product_page(Call call);

// The answer of a synchronous window command, or none when `inv` names another command.
std::optional<Answer> answer_window_command(App& app, const Invocation& inv);

// The path of a product page, matched exactly; none for any other key.
std::optional<std::string> product_page_path(const std::string& page);
// Opens the maker's origin followed by `path`; any failure is "OPEN_FAILED".
Status open_product_url(App& app, const std::string& path);

}  // namespace ardun::commands
