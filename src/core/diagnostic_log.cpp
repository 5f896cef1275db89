#include "core/diagnostic_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "common/private_files.hpp"
#include "common/text.hpp"
#include "core/app.hpp"
#include "core/error_category.hpp"

namespace ardun {

namespace {

constexpr std::array<std::string_view, 8> kSensitiveKeyFragments = {
    "note", "title", "description", "email", "token", "secret", "credential", "authorization"};

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::size_t kFirstLineBuffer = 8192;

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The first `count` code points; a byte that does not start a valid sequence counts as
// one character, so the cut never loops or splits a valid sequence.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0, len = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    if (!decode_utf8_at(text, pos, &len)) len = 1;
    pos += len;
  }
  return text.substr(0, pos);
}

// Writes every byte or reports failure; a partial line may remain on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_log(DiagnosticLogState::OpenLog& log) {
  if (log.fd >= 0) ::close(log.fd);
  log = {};
}

// True while the kept descriptor is still the file the name leads to: a log removed,
// renamed or replaced since (a prune renames its rewrite over it) is opened again.
bool still_open(const DiagnosticLogState::OpenLog& log, const std::filesystem::path& path) {
  if (log.fd < 0 || log.path != path) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == log.device &&
         static_cast<std::uint64_t>(st.st_ino) == log.inode;
}

bool reopen_log(DiagnosticLogState::OpenLog& log, const std::filesystem::path& path) {
  close_log(log);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  log = {fd, path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

// The bytes up to and including the first LF (or the whole file), read in chunks.
std::optional<std::string> read_first_line(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::array<char, kFirstLineBuffer> buffer;
  while (true) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) {
      line.append(chunk.substr(0, lf + 1));
      return line;
    }
    line.append(chunk);
    if (!in) break;
  }
  if (in.bad()) return std::nullopt;
  return line;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Lines split at LF, one CR before each LF removed; a final LF adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Replaces the log's content through a sibling file renamed over it, so a failed
// write (a full disk) leaves the old log whole instead of a truncated one.
void replace_log(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temp = path;
  temp += ".prune";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool written = write_all(fd, content);
  if (::close(fd) != 0) written = false;
  std::error_code ec;
  if (written) std::filesystem::rename(temp, path, ec);
  if (!written || ec) std::filesystem::remove(temp, ec);
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

DiagnosticLogState::~DiagnosticLogState() { close_log(open_log); }

DiagnosticLogState& diagnostic_log_state(App& app) {
  // Creation is rare and brief; the lock guards only the lookup-or-register step.
  static std::mutex creation;
  std::lock_guard l(creation);
  if (auto* s = app.try_state<DiagnosticLogState>()) return *s;
  auto made = std::make_shared<DiagnosticLogState>();
  app.manage<DiagnosticLogState>(made);
  return *made;
}

bool is_valid_diagnostic_event_name(std::string_view name) {
  if (name.empty() || name.size() > kDiagnosticEventNameMax) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

enum class KeyRule { drop, category, keep };

KeyRule diagnostic_key_rule(const std::string& key) {
  const std::string lower = ascii_lower(key);
  for (std::string_view fragment : kSensitiveKeyFragments)
    if (lower.find(fragment) != std::string::npos) return KeyRule::drop;
  return lower == "error" ? KeyRule::category : KeyRule::keep;
}

std::string_view error_category_of(const Json& value) {
  std::string_view text = value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : "";
  return classify_error_category(text);
}

// The bounded form of a string that is longer than the bound.
std::string cut_string(const std::string& s) {
  std::string cut(first_characters(s, kDiagnosticStringBound));
  cut.append(kEllipsis);
  return cut;
}

// Writes what to_json_text(sanitize_diagnostic_value(value)) writes, without building the
// sanitised copy: every change writes two records, so this is on its path.
void write_sanitized(JsonStringWriter& w, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      if (s.size() <= kDiagnosticStringBound) w.string(s);
      else w.string(cut_string(s));
      return;
    }
    case Json::value_t::array: {
      w.raw('[');
      bool first = true;
      for (const Json& element : value) {
        if (!std::exchange(first, false)) w.raw(',');
        write_sanitized(w, element);
      }
      w.raw(']');
      return;
    }
    case Json::value_t::object: {
      w.raw('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        const KeyRule rule = diagnostic_key_rule(key);
        if (rule == KeyRule::drop) continue;
        if (!std::exchange(first, false)) w.raw(',');
        w.string(key);
        w.raw(':');
        if (rule == KeyRule::category) w.string(error_category_of(member));
        else write_sanitized(w, member);
      }
      w.raw('}');
      return;
    }
    case Json::value_t::number_integer: w.integer(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: w.unsigned_integer(value.get<std::uint64_t>()); return;
    case Json::value_t::boolean: w.boolean(value.get<bool>()); return;
    case Json::value_t::null: w.null(); return;
    default: w.raw(to_json_text(value)); return;
  }
}

}  // namespace

Json sanitize_diagnostic_value(Json value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s.size() <= kDiagnosticStringBound) return value;
    return Json(cut_string(s));
  }
  if (value.is_array()) {
    for (Json& element : value) element = sanitize_diagnostic_value(std::move(element));
    return value;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto& [key, member] : value.items()) {
      auto kept = sanitize_diagnostic_member(key, std::move(member));
      if (kept) out[std::move(kept->first)] = std::move(kept->second);
    }
    return out;
  }
  return value;
}

std::optional<std::pair<std::string, Json>> sanitize_diagnostic_member(std::string key, Json value) {
  switch (diagnostic_key_rule(key)) {
    case KeyRule::drop: return std::nullopt;
    case KeyRule::category: return std::pair{std::move(key), Json(std::string(error_category_of(value)))};
    case KeyRule::keep: break;
  }
  return std::pair{std::move(key), sanitize_diagnostic_value(std::move(value))};
}

std::string diagnostic_record_line(const std::string& event, const Json& details, std::uint64_t timestamp) {
  // Members in byte order, as the log has always had them: details, event, timestamp.
  std::string line;
  line.reserve(96);
  JsonStringWriter w(line);
  w.raw("{\"details\":");
  write_sanitized(w, details);
  w.raw(",\"event\":");
  w.string(event);
  w.raw(",\"timestamp\":\"");
  w.unsigned_integer(timestamp);
  w.raw("\"}\n");
  return line;
}

std::optional<std::uint64_t> diagnostic_record_timestamp(std::string_view line) {
  // A repeated top-level member makes the line unreadable rather than picking one.
  // A set, not a list: a line of many members must not cost their square.
  bool duplicate = false;
  std::unordered_set<std::string> top_keys;
  Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !top_keys.insert(parsed.get_ref<const std::string&>()).second)
      duplicate = true;
    return true;
  };
  Json value = Json::parse(line.begin(), line.end(), check, /*allow_exceptions=*/false);
  if (duplicate || value.is_discarded() || !value.is_object()) return std::nullopt;
  auto it = value.find("timestamp");
  if (it == value.end()) return std::nullopt;
  if (it->is_string()) return parse_decimal_u64(it->get_ref<const std::string&>());
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const std::int64_t n = it->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

void prune_diagnostic_log(DiagnosticLogState& state, const std::filesystem::path& folder, std::uint64_t now) {
  auto taken = state.lock.try_lock();
  if (!taken || !taken->ok()) {
    // Busy or poisoned: the next record written schedules the prune again.
    state.prune_clock.store(0);
    return;
  }
  LockGuard guard = std::move(*taken).value();

  const std::filesystem::path log = folder / kDiagnosticLogFileName;
  const std::uint64_t cutoff = now > kDiagnosticRetentionSeconds ? now - kDiagnosticRetentionSeconds : 0;
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(log, ec);
  if (exists) {
    auto first = read_first_line(log);
    if (first && is_valid_utf8(*first)) {
      auto ts = diagnostic_record_timestamp(trim_unicode_white_space(*first));
      // The log is in time order: nothing is rewritten while its first record is young.
      if (!(ts && *ts >= cutoff)) {
        auto whole = read_whole(log);
        if (whole && is_valid_utf8(*whole)) {
          std::string kept;
          for (std::string_view line : split_lines(*whole)) {
            auto line_ts = diagnostic_record_timestamp(line);
            if (line_ts && *line_ts >= cutoff) {
              kept.append(line);
              kept.push_back('\n');
            }
          }
          replace_log(log, kept);
        }
      }
    }
  }
  std::filesystem::remove(folder / kDiagnosticOldLogFileName, ec);
}

void spawn_diagnostic_log_prune(App& app, const std::filesystem::path& folder, std::uint64_t now) {
  DiagnosticLogState* state = &diagnostic_log_state(app);
  try {
    app.runtime().spawn_blocking([state, folder, now] { prune_diagnostic_log(*state, folder, now); });
  } catch (...) {
    // No thread for the prune: the writer still returns normally; let the next write retry.
    state->prune_clock.store(0);
  }
}

namespace {

// Under the lock: the record is appended or dropped. Gives the folder and the time for
// the prune clock, or none when no prune may be considered.
std::optional<std::pair<std::filesystem::path, std::uint64_t>> append_record(App& app, DiagnosticLogState& state,
                                                                             const std::string& event,
                                                                             Json details) {
  auto taken = state.lock.try_lock();
  if (!taken || !taken->ok()) return std::nullopt;
  LockGuard guard = std::move(*taken).value();

  auto folder = resolve_app_data_folder(app);
  if (!folder.ok()) return std::nullopt;
  const std::filesystem::path path = *folder / kDiagnosticLogFileName;
  const bool kept = still_open(state.open_log, path);
  if (!kept && create_private_directories(*folder)) {
    close_log(state.open_log);
    return std::nullopt;
  }

  const std::uint64_t now = unix_seconds(app.platform().clock->system_now());
  const std::string line = diagnostic_record_line(event, details, now);
  if (kept || reopen_log(state.open_log, path)) (void)write_all(state.open_log.fd, line);
  return std::pair{std::move(*folder), now};
}

}  // namespace

void write_diagnostic_event(App& app, const std::string& event, Json details) {
  try {
    DiagnosticLogState& state = diagnostic_log_state(app);
    auto written = append_record(app, state, event, std::move(details));
    if (!written) return;
    const auto& [folder, now] = *written;
    std::uint64_t last = state.prune_clock.load();
    const std::uint64_t since = now > last ? now - last : 0;
    if (since >= kDiagnosticPruneSpacingSeconds && state.prune_clock.compare_exchange_strong(last, now))
      spawn_diagnostic_log_prune(app, folder, now);
  } catch (...) {
    // Never the caller's problem; an exception inside the lock has poisoned it.
  }
}

}  // namespace ardun
