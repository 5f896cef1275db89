/*
 * Turns login start on and off by writing, reading and deleting one desktop entry per name. Each
 * operation on an entry first gets its path from `entry_path`, which refuses unfit names, so a bad
 * name fails before the disk is touched. `enable` builds the Exec line through
 * `desktop_entry_exec_value` and replaces an earlier entry whole. The file is the only record of
 * the state: `is_enabled` reads it afresh on each call, so edits by other programs are seen.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/random.hpp"
#include "common/text.hpp"

namespace ardun::platform::linux_desktop {

static std::string os_error(const std::string& what, int code) {
  return what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

// Two layers of escaping, undone by a reader in reverse order. The argument `/opt/a $b` holds a
// space and a dollar, so it becomes `"/opt/a \$b"`, and the last loop turns that into `"/opt/a
// \\$b"`. One bad argument refuses the whole command line.
Result<std::string> desktop_entry_exec_value(const std::vector<std::string>& argv) {
  if (argv.empty()) return err("a login-start entry needs a program");
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string line;
  for (const std::string& arg : argv) {
    if (!is_valid_utf8(arg)) return err("a login-start command line must be UTF-8");
    for (unsigned char c : arg)
      if (c < 0x20 || c == 0x7f) return err("a login-start command line cannot hold control characters");
    // An empty argument needs quotes too, or it would vanish between the separating spaces.
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string a;
    if (quote) a += '"';
    for (char c : arg) {
      if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) a += '\\';
      a += c;
      // In Exec a percent sign starts a field code, inside quotes or not, so `50%` is written
      // `50%%`.
      if (c == '%') a += '%';
    }
    if (quote) a += '"';
    if (!line.empty()) line += ' ';
    line += a;
  }
  // String-value escaping of the key file comes last: every backslash is doubled.
  std::string value;
  for (char c : line) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The name becomes both a file name and the `Name=` value. Refusing slashes and a leading dot
// keeps the path inside the autostart folder, and refusing line breaks keeps the name from adding
// keys to the entry.
static bool valid_entry_name(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

Result<std::filesystem::path> XdgAutostart::entry_path(const std::string& name) {
  if (!valid_entry_name(name)) return err("invalid login-start entry name");
  std::filesystem::path folder;
  if (folder_) {
    folder = *folder_;
  } else {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME counts as unset and falls through to HOME, which must be absolute
    // as well.
    if (config && config[0] == '/') folder = std::filesystem::path(config) / "autostart";
    else if (home && home[0] == '/') folder = std::filesystem::path(home) / ".config" / "autostart";
    else return err("unknown path: neither XDG_CONFIG_HOME nor HOME is set");
  }
  return folder / (name + ".desktop");
}

Result<bool> XdgAutostart::is_enabled(const std::string& name) {
  ARDUN_ASSIGN(auto path, entry_path(name));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means disabled; an entry that exists but cannot be opened is an error,
    // not "off".
    if (errno == ENOENT) return false;
    return err(os_error("cannot read " + path.string(), errno));
  }
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before `close`, which may overwrite errno.
      int e = errno;
      ::close(fd);
      return err(os_error("cannot read " + path.string(), e));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::istringstream in(content);
  bool in_main_group = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Keys count only inside this group, so a `Hidden` in a later group of the file has no
      // effect.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = std::string(trim_unicode_white_space(line.substr(0, eq)));
    std::string value = std::string(trim_unicode_white_space(line.substr(eq + 1)));
    // Either key alone switches the entry off. A file with neither is enabled, since its presence
    // is what starts the program.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

Status XdgAutostart::enable(const std::string& name, const std::vector<std::string>& argv) {
  ARDUN_ASSIGN(auto path, entry_path(name));
  ARDUN_ASSIGN(std::string exec, desktop_entry_exec_value(argv));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return err("cannot create " + path.parent_path().string() + ": " + ec.message());
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << name << "\nExec=" << exec
       << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (!app_id_.empty()) text << "Icon=" << app_id_ << "\nStartupWMClass=" << app_id_ << "\n";
  std::string body = text.str();
  // Written beside the entry and renamed over it, so a half-written entry never exists.
  std::filesystem::path temp = path;
  // The same folder keeps the rename within one file system, and the `.next` ending keeps a
  // leftover from being taken for a desktop entry.
  temp += "." + random_alphanumeric(8) + ".next";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return err(os_error("cannot write " + temp.string(), errno));
  std::size_t done = 0;
  // `write` may take only part of the body, so the loop goes on from `done`.
  while (done < body.size()) {
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return err(os_error("cannot write " + temp.string(), e));
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that after a crash the entry's name does not point at content
  // that never reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return err(os_error("cannot write " + temp.string(), e));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return err(os_error("cannot write " + path.string(), e));
  }
  return {};
}

Status XdgAutostart::disable(const std::string& name) {
  ARDUN_ASSIGN(auto path, entry_path(name));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return err(os_error("cannot remove " + path.string(), errno));
  return {};
}

Result<std::filesystem::path> XdgAutostart::current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err("cannot find the running program: " + ec.message());
  return p;
}

}  // namespace ardun::platform::linux_desktop
