#pragma once
// Opening the diagnostic log's folder in the file manager.
#include <string>

#include "common/result.hpp"

namespace ardun {

class App;

// Creates the application data folder, notes the opening in the log and opens the folder
// with the system opener; gives the folder's path as UTF-8 text.
Result<std::string> open_diagnostic_log_folder(App& app);

}  // namespace ardun
