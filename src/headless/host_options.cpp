/*
 * Turns the command line into one options value, or into an error for the first argument it can't
 * accept. Each argument is split into flag and value, checked against the known names and for
 * repeats, and then stored by a chain of comparisons. Flags that are not given keep the defaults
 * of the options struct.
 */
#include "headless/host_options.hpp"

#include <charconv>
#include <set>
#include <string_view>

namespace ardun::headless {

const char* host_usage_text() {
  return "usage: ardun-headless [--roaming-base DIR|none] [--local-base DIR|none] [--google-base URL]\n"
         "                      [--site-base URL] [--ca-file PATH] [--credentials memory|FILE]\n"
         "                      [--browser CMD] [--serve-frontend DIST_DIR] [--browser-wait MS]\n"
         "                      [--no-tray] [--connect-to HOST:PORT:ADDR:PORT] [--update-pubkey BASE64]\n"
         "                      [--launch-log FILE] [--system-now UNIX_SECONDS]\n";
}

static std::optional<std::chrono::milliseconds> parse_milliseconds(const std::string& text) {
  // Nine digits at most keep stol from overflowing even where long has 32 bits: 999999999 still
  // fits. The digit check also shuts out signs and spaces, so stol can't throw here.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const long value = std::stol(text);
  // Zero in any spelling, such as 000, is refused, while 007 is read as 7.
  if (value < 1) return std::nullopt;
  return std::chrono::milliseconds(value);

}

static std::optional<std::filesystem::path> folder_or_none(const std::string& value) {
  // The bare word is reserved, so a folder of that name has to be written as ./none.
  if (value == "none") return std::nullopt;
  return std::filesystem::path(value);
}

Result<HostOptions> parse_host_options(int argc, char** argv) {
  HostOptions options;
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string flag = arg;
    std::optional<std::string> value;
    // Splits at the first equals sign only, so a value may contain more of them:
    // --update-pubkey=AB== gives AB==, padding included.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      flag = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // A flag added here also needs a branch in the chain below, or it would be accepted and its
    // value dropped.
    static const std::set<std::string> kFlags = {"--roaming-base", "--local-base",     "--google-base",
                                                 "--site-base",    "--ca-file",        "--credentials",
                                                 "--browser",      "--serve-frontend", "--browser-wait",
                                                 "--connect-to",   "--update-pubkey",  "--launch-log",
                                                 "--system-now"};
    static const std::set<std::string> kSwitches = {"--no-tray"};
    if (kSwitches.contains(flag)) {
      if (value) return err("switch " + flag + " takes no value");
      // insert reports false for a name already in the set, so a repeat is an error even when both
      // values are equal or the two spellings are mixed.
      if (!seen.insert(flag).second) return err("flag " + flag + " given twice");
      if (flag == "--no-tray") options.no_tray = true;
      continue;
    }
    if (!kFlags.contains(flag)) return err("unknown argument `" + arg + "`");
    if (!seen.insert(flag).second) return err("flag " + flag + " given twice");
    if (!value) {
      if (i + 1 >= argc) return err("flag " + flag + " needs a value");
      // Advancing i consumes the value, so the loop doesn't read it as a flag. The next argument
      // is taken as it stands, even if it begins with dashes.
      value = argv[++i];
    }
    // Catches both --flag= and a separate empty argument.
    if (value->empty()) return err("flag " + flag + " needs a non-empty value");

    if (flag == "--roaming-base") options.roaming_base = folder_or_none(*value);
    else if (flag == "--local-base") options.local_base = folder_or_none(*value);
    else if (flag == "--google-base") options.google_base = *value;
    else if (flag == "--site-base") options.site_base = *value;
    else if (flag == "--ca-file") options.ca_file = *value;
    else if (flag == "--credentials") options.credentials = *value;
    else if (flag == "--browser") options.browser = *value;
    else if (flag == "--serve-frontend") options.serve_frontend = std::filesystem::path(*value);
    else if (flag == "--browser-wait") {
      auto ms = parse_milliseconds(*value);
      if (!ms) return err("flag --browser-wait needs a whole number of milliseconds from 1, not `" + *value + "`");
      options.browser_wait = *ms;
    }
    else if (flag == "--connect-to") options.connect_to = *value;
    else if (flag == "--update-pubkey") options.update_pubkey = *value;
    else if (flag == "--launch-log") options.launch_log = std::filesystem::path(*value);
    else if (flag == "--system-now") {
      std::int64_t seconds = 0;
      auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
      // Parsing must reach the end of the text, so 12x is refused, as is a number too large for 64
      // bits. A leading minus is accepted, giving a time before 1970.
      if (ec != std::errc() || end != value->data() + value->size()) return err("flag --system-now needs whole Unix seconds");
      options.system_now = seconds;
    }
  }
  return options;
}

}  // namespace ardun::headless
