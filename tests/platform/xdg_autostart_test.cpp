/*
 * Checks how a command line becomes the Exec value of a desktop entry, and how autostart entries
 * are switched on and off as files in a folder. Exec values are compared with fixed text and also
 * read back by launcher_argv, a separate small parser, so a path full of shell or field-code
 * characters must return as the same single argument. The autostart tests look at the text that
 * was written and at what is_enabled makes of entries with other contents.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.hpp"

namespace ardun::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Reads an Exec value back the way a desktop-entry launcher does: string-value escapes,
// then quoting, then field codes. Any other field code is a fault of the writer.
std::optional<std::vector<std::string>> launcher_argv(const std::string& value) {
  // String escapes are undone over the whole value before quoting is looked at. For a quoted path
  // with a dollar sign the file holds two backslashes before it; this pass leaves one, and the
  // quoting pass below removes that one.
  std::string line;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      line += value[i];
      continue;
    }
    // Steps on to the character after the backslash; a backslash at the very end has none and
    // makes the value malformed.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': line += '\\'; break;
      case 's': line += ' '; break;
      case 'n': line += '\n'; break;
      case 't': line += '\t'; break;
      case 'r': line += '\r'; break;
      default: return std::nullopt;
    }
  }
  std::vector<std::string> argv;
  std::string cur;
  // in_arg is kept apart from cur being empty so that a pair of quotes with nothing between them
  // still yields an argument: /usr/bin/ardun "" gives two, the second empty.
  bool in_arg = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < line.size() && std::string("\"`$\\").find(line[i + 1]) != std::string::npos) {
        // Inside quotes a backslash may stand before a double quote, backtick, dollar sign or
        // backslash, and is dropped. Before anything else it falls through to the next branch and
        // the value is refused.
        cur += line[++i];
      } else if (std::string("`$\\\"").find(c) != std::string::npos) {
        return std::nullopt;  // must have been escaped
      } else {
        cur += c;
      }
      continue;
    }
    if (c == ' ') {
      // Clearing in_arg makes a run of several spaces act as one separator and add no empty
      // arguments.
      if (in_arg) argv.push_back(cur), cur.clear(), in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '"') {
      quoted = true;
      continue;
    }
    // These characters are reserved and must stand inside quotes. The percent sign is not among
    // them, so /opt/100%%/ardun gets through unquoted and is dealt with in the last pass.
    if (std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos) return std::nullopt;
    cur += c;
  }
  if (quoted) return std::nullopt;
  // The last argument has no space after it to push it, so it is added here.
  if (in_arg) argv.push_back(cur);
  // Field codes are looked at after splitting, so what they yield cannot change where arguments
  // begin or end. A doubled percent sign becomes one; a single one would let the launcher put
  // something else in, and is refused.
  for (auto& a : argv) {
    std::string out;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%') {
        out += a[i];
        continue;
      }
      if (i + 1 < a.size() && a[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      return std::nullopt;
    }
    a = out;
  }
  return argv;
}

TEST(DesktopEntryExec, QuotesByTheDesktopEntryRules) {
  struct Case {
    std::vector<std::string> argv;
    const char* value;
  };
  // The expected texts carry two layers of escaping. A backslash in a path is doubled for the
  // quotes and doubled again as a string value, so one becomes four in the file and eight in this
  // source. A dollar sign or double quote gets one backslash from quoting, which the second layer
  // makes two.
  for (const Case& c : {
           Case{{"/usr/bin/ardun"}, "/usr/bin/ardun"},
           Case{{"/opt/My Apps/ardun"}, "\"/opt/My Apps/ardun\""},
           Case{{"/opt/100%/ardun"}, "/opt/100%%/ardun"},
           Case{{"/opt/%u/ardun"}, "/opt/%%u/ardun"},
           Case{{"/opt/$HOME/ardun"}, "\"/opt/\\\\$HOME/ardun\""},
           Case{{"/opt/a\"b/ardun"}, "\"/opt/a\\\\\"b/ardun\""},
           Case{{"/opt/a\\b/ardun"}, "\"/opt/a\\\\\\\\b/ardun\""},
           Case{{"/usr/bin/ardun", ""}, "/usr/bin/ardun \"\""},
       }) {
    auto v = desktop_entry_exec_value(c.argv);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(*v, c.value);
  }
}

TEST(DesktopEntryExec, NoPathChangesWhatRuns) {
  for (const std::string& path :
       {std::string("/home/a b/Ardun App/ardun"), std::string("/x/%f %U/ardun"), std::string("/x/`id`/ardun"),
        std::string("/x/$(id)/ardun"), std::string("/x/a;rm -rf ~;/ardun"), std::string("/x/it's/ardun"),
        std::string("/x/\\\"/\"\\/ardun"), std::string("/x/*?#<>|&~/ardun"), std::string("/x/中文 路径/ardun")}) {
    auto v = desktop_entry_exec_value({path});
    ASSERT_TRUE(v.ok()) << path;
    // The one-element vector demands that spaces did not split the path. A value the parser
    // refuses comes back as nullopt and fails the comparison too.
    EXPECT_EQ(launcher_argv(*v), (std::vector<std::string>{path})) << *v;
  }
  // Control characters and bytes that are not UTF-8 are refused and not escaped, even though the
  // string rules have escapes for newline and tab.
  for (const std::string& bad : {std::string("/x/line\nbreak"), std::string("/x/tab\there"), std::string("/x/\xff")})
    EXPECT_FALSE(desktop_entry_exec_value({bad}).ok());
  EXPECT_FALSE(desktop_entry_exec_value({}).ok());
}

TEST(XdgAutostart, EnableWritesAnEntryThatDisableRemoves) {
  testing::TempDir dir;
  XdgAutostart login(dir.path() / "autostart");
  // The folder does not exist yet, and that counts as not enabled and not as an error.
  EXPECT_EQ(login.is_enabled("Ardun").value(), false);
  ASSERT_TRUE(login.enable("Ardun", {"/opt/My Apps/ardun"}).ok());
  EXPECT_EQ(login.is_enabled("Ardun").value(), true);
  std::ifstream in(dir.path() / "autostart/Ardun.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // The newline at the front of the searched text ties the key to the start of a line, so a longer
  // key that ends the same way does not match.
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/ardun\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_EQ(text.find("StartupWMClass"), std::string::npos);
  ASSERT_TRUE(login.disable("Ardun").ok());
  EXPECT_EQ(login.is_enabled("Ardun").value(), false);
  // Disabling an entry that is already gone succeeds, so callers need not ask first.
  EXPECT_TRUE(login.disable("Ardun").ok());
  // The folder must end up empty, with no helper file left behind by the writing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "autostart"), fs::directory_iterator()), 0);
}

TEST(XdgAutostart, AnEntryWithTheAppIdNamesTheWindowClassAndIcon) {
  testing::TempDir dir;
  XdgAutostart login(dir.path(), "com.korvanta.ardun");
  ASSERT_TRUE(login.enable("Ardun", {"/usr/bin/ardun"}).ok());
  std::ifstream in(dir.path() / "Ardun.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\nStartupWMClass=com.korvanta.ardun\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=com.korvanta.ardun\n"), std::string::npos) << text;
  EXPECT_EQ(login.is_enabled("Ardun").value(), true);
}

TEST(XdgAutostart, AnEntryMarkedHiddenOrDisabledIsNotEnabled) {
  testing::TempDir dir;
  XdgAutostart login(dir.path());
  struct Case {
    const char* body;
    bool enabled;
  };
  // The last row has Hidden=true under another group heading. It must not count, so the reader has
  // to keep track of which group a key belongs to.
  for (const Case& c : {Case{"[Desktop Entry]\nExec=/x\n", true},
                        Case{"[Desktop Entry]\nExec=/x\nHidden=true\n", false},
                        Case{"[Desktop Entry]\nExec=/x\nX-GNOME-Autostart-enabled=false\n", false},
                        Case{"[Desktop Entry]\nExec=/x\n[Desktop Action a]\nHidden=true\n", true}}) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before is_enabled reads it. Opening also truncates what the row before wrote.
    std::ofstream(dir.path() / "Pellumo.desktop") << c.body;
    EXPECT_EQ(login.is_enabled("Pellumo").value(), c.enabled) << c.body;
  }
}

TEST(XdgAutostart, EntryNamesCannotLeaveTheFolder) {
  XdgAutostart login("/nonexistent/autostart");
  for (const char* name : {"", "../Ardun", "a/b", ".hidden"}) {
    EXPECT_FALSE(login.enable(name, {"/x"}).ok()) << name;
    // For a good name a missing folder gives a plain false, as the enable test shows, so an error
    // here comes from the name.
    EXPECT_FALSE(login.is_enabled(name).ok()) << name;
  }
}

}  // namespace
}  // namespace ardun::platform::linux_desktop
