/*
 * Loads and saves the persisted part of the analytics record as one JSON object. Loading reads the
 * whole file, parses it strictly, applies the outcome to the record and saves it straight back, so
 * a folder that cannot be written shows up at once. Saving copies the persisted fields out of the
 * record, serialises them and swaps the finished file into place. A new persisted field has to be
 * added to both copying functions, to the reader and to the serialiser.
 */
#include "analytics/analytics_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/json_reader.hpp"
#include "common/random.hpp"

namespace ardun {

namespace {

// The record readers also take the array form; this file holds objects only.
template <class T>
struct ObjectKind {
  using value_type = T;
  const json::Record<T>* rec;
  std::string expecting() const { return rec->expecting(); }
  Result<T> read(json::Reader& r, json::Token&& t) const {
    // Turning away anything but an object here keeps a top-level or nested array from reaching the
    // record reader, which would accept it.
    if (t.kind != json::Token::Kind::object) return r.fail_invalid_type(t, expecting());
    return json::detail::read_record(r, std::move(t), *rec);
  }
};

const json::Record<PendingUpdate>& pending_update_record() {
  static const json::Record<PendingUpdate> r{"PendingUpdate",
                                             {
                                                 json::required_text("target", &PendingUpdate::target),
                                                 json::required_text("previous", &PendingUpdate::previous),
                                             }};
  return r;
}

// No member is required, so {"enabled":false} parses as off with no epoch, the form a withdrawal
// falls back to.
const json::Record<PersistedAnalytics>& persisted_record() {
  static const json::Record<PersistedAnalytics> r{
      "PersistedAnalytics",
      {
          json::defaulted("enabled", &PersistedAnalytics::enabled, json::boolean),
          json::optional_text("epoch", &PersistedAnalytics::epoch),
          json::defaulted("first_seen", &PersistedAnalytics::first_seen, json::boolean),
          json::optional_text("observed_version", &PersistedAnalytics::observed_version),
          json::optional("pending_update", &PersistedAnalytics::pending_update,
                         ObjectKind<PendingUpdate>{&pending_update_record()}),
      },
      json::Unknown::refuse};
  return r;
}

enum class ReadOutcome { read, missing, failed };

// Keeps an absent file apart from an unreadable one, because loading turns consent on for the
// first and off for the second. The text is appended to, so it must come in empty.
ReadOutcome read_whole(const std::filesystem::path& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadOutcome::failed;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadOutcome::read;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // One write may take fewer bytes than asked: with 300 to save and 200 taken, the next call
  // starts at offset 200 for the remaining 100.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The rename must not publish a file whose bytes are not on disk yet.
  bool synced = ::fsync(fd) == 0;
  // close stands on the left so that it runs even after a failed fsync; an error from either makes
  // the save fail.
  return ::close(fd) == 0 && synced;
}

}  // namespace

PersistedAnalytics persisted_of(const AnalyticsRecord& r) {
  return PersistedAnalytics{r.enabled, r.epoch, r.first_seen, r.observed_version, r.pending_update};
}

void apply_persisted(AnalyticsRecord& r, PersistedAnalytics p) {
  r.enabled = p.enabled;
  r.epoch = std::move(p.epoch);
  r.first_seen = p.first_seen;
  r.observed_version = std::move(p.observed_version);
  r.pending_update = std::move(p.pending_update);
}

bool is_analytics_epoch(std::string_view epoch) {
  // The epoch becomes a folder name when the profile is removed, so separators and dots must not
  // pass.
  if (epoch.size() != 32) return false;
  for (char c : epoch)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string new_analytics_epoch() { return random_alphanumeric(32); }

std::string serialize_analytics_state(const PersistedAnalytics& p) {
  OrderedJson j = OrderedJson::object();
  j["enabled"] = p.enabled;
  j["epoch"] = p.epoch ? OrderedJson(*p.epoch) : OrderedJson(nullptr);
  j["first_seen"] = p.first_seen;
  j["observed_version"] = p.observed_version ? OrderedJson(*p.observed_version) : OrderedJson(nullptr);
  if (p.pending_update) {
    OrderedJson u = OrderedJson::object();
    u["target"] = p.pending_update->target;
    u["previous"] = p.pending_update->previous;
    j["pending_update"] = std::move(u);
  } else {
    j["pending_update"] = nullptr;
  }
  return to_json_text(j);
}

Result<PersistedAnalytics> parse_analytics_state(std::string_view text) {
  return json::read_text(text, ObjectKind<PersistedAnalytics>{&persisted_record()});
}

void load_analytics_state(AnalyticsRecord& record, const std::filesystem::path& data_folder) {
  const std::filesystem::path path = data_folder / kAnalyticsStateFileName;
  PersistedAnalytics loaded;  // off and cleared unless the file says otherwise
  std::string text;
  const ReadOutcome outcome = read_whole(path, text);
  if (outcome == ReadOutcome::missing) {
    loaded.enabled = true;
    loaded.epoch = new_analytics_epoch();
  } else if (outcome == ReadOutcome::failed) {
    // unreadable: off
  } else if (auto parsed = parse_analytics_state(text); parsed.ok()) {
    // An enabled state needs a well-formed epoch: {"enabled":true,"epoch":"abc"} is dropped whole
    // and leaves consent off. A disabled state is taken whatever its epoch holds.
    if (!parsed->enabled || (parsed->epoch && is_analytics_epoch(*parsed->epoch))) loaded = std::move(*parsed);
  }
  apply_persisted(record, std::move(loaded));
  record.state_path = path;
  // Without this, consent could stay on with a fresh epoch that is not on disk, and the next start
  // would draw another.
  if (!save_analytics_state(record).ok()) apply_persisted(record, PersistedAnalytics{});
}

Status save_analytics_state(const AnalyticsRecord& record) {
  if (!record.state_path) return err(std::string(kAnalyticsPreferencesUnavailableText));
  const std::filesystem::path& path = *record.state_path;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return err(std::string(kAnalyticsSaveFailedText));
  // The copy sits in the same folder, so the rename stays within one file system and readers see
  // either the old file or the new one.
  std::filesystem::path next = path;
  next.replace_extension("next");
  if (!write_file(next, serialize_analytics_state(persisted_of(record)))) return err(std::string(kAnalyticsSaveFailedText));
  if (std::rename(next.c_str(), path.c_str()) != 0) {
    (void)std::remove(next.c_str());  // leaves no half-saved copy behind
    return err(std::string(kAnalyticsSaveFailedText));
  }
  return {};
}

}  // namespace ardun
