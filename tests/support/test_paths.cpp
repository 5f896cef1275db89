/*
 * Creates and removes temporary test folders and supplies the headless program's path, fixed at
 * compile time.
 */
#include "support/test_paths.hpp"

#include <stdlib.h>

#include <system_error>

namespace ardun::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ardun-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl must be writable.
  char* made = mkdtemp(tmpl.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::path(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string headless_binary() { return ARDUN_HEADLESS_PATH; }

}  // namespace ardun::testing
