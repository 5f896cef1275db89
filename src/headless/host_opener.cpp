#include "headless/host_opener.hpp"

#include "platform/linux/linux_platform.hpp"

namespace ardun::headless {

Status HostOpener::open_url(const std::string& url) {
  ARDUN_TRY(recorded_.open_url(url));
  out_.opened_url(url);
  if (browser_) return platform::linux_desktop::spawn_detached({*browser_, url});
  return {};
}

Status HostOpener::open_folder(const std::filesystem::path& folder) {
  ARDUN_TRY(recorded_.open_folder(folder));
  out_.opened_folder(folder.string());
  return {};
}

}  // namespace ardun::headless
