/*
 * Keeps credential records in a map and, when opened on a file, mirrors their text there as JSON.
 * Backend calls are logged first, then meet any planned failure, then act. Writes and deletes
 * change a copy of the map, save that, and swap it in only after the save succeeds. Text is UTF-8
 * in the file and UTF-16LE in the blobs loaded from it.
 */
#include "platform/headless/memory_credentials.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/utf16.hpp"

namespace ardun::platform::headless {

namespace {

// Writes a sibling file and renames it over the target, so a reader finds the old content or the
// new, not a half-written mix. Mode 0600 gives a newly created file to its owner alone.
Status write_file_private(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return credential_failure_error("cannot write the credentials file: " + std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept aside because close and unlink may overwrite errno.
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return credential_failure_error("cannot write the credentials file: " + std::string(std::strerror(e)));
    }
    // write may accept less than asked: if 60 of 100 bytes go out, the next round sends the
    // remaining 40.
    done += static_cast<std::size_t>(n);
  }
  // The sync comes before the rename, so the final name is not given to data that has yet to reach
  // the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return credential_failure_error("cannot write the credentials file: " + std::string(std::strerror(e)));
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<MemoryCredentials>> MemoryCredentials::open_file(std::filesystem::path file) {
  auto store = std::make_unique<MemoryCredentials>();
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so ends
    // in the error below. An empty file does too.
    Json doc = Json::parse(text.str(), nullptr, false);
    if (!doc.is_object()) return err("credentials file " + file.string() + " is not a JSON object");
    for (const auto& [target, value] : doc.items()) {
      if (!value.is_string()) return err("credentials file " + file.string() + ": the value of an entry is not a text");
      auto blob = utf8_to_utf16le(value.get<std::string>());
      if (!blob) return err("credentials file " + file.string() + ": an entry is not valid UTF-8");
      // The file has only target and text, so the two fields between them load as empty.
      store->records_[target] = CredentialRecord{target, "", "", std::move(*blob)};
    }
  } else if (std::error_code ec; std::filesystem::exists(file, ec) || ec) {
    // Reached if the file exists but did not open, or if its existence cannot be determined. Only
    // a file known to be absent counts as an empty store.
    return err("cannot read credentials file " + file.string());
  }
  store->file_ = std::move(file);
  return store;
}

Status MemoryCredentials::save(const std::map<std::string, CredentialRecord>& records) {
  if (!file_) return {};
  Json doc = Json::object();
  for (const auto& [target, r] : records) {
    // A planted blob that is not text has no file form; it lives in memory only.
    if (auto text = utf16le_to_utf8(r.blob)) doc[target] = std::move(*text);
  }
  return write_file_private(*file_, doc.dump(2) + "\n");
}

// The caller must hold m_. With times 2 and after 1, the first call passes, the second and third
// fail, and the fourth passes because the plan is gone. A negative times is not counted down, so
// that plan stays until replaced.
std::optional<Error> MemoryCredentials::take_failure(Call call) {
  auto it = failures_.find(call);
  if (it == failures_.end()) return std::nullopt;
  if (it->second.after > 0) {
    --it->second.after;
    return std::nullopt;
  }
  Error e{it->second.description};
  if (it->second.times > 0 && --it->second.times == 0) failures_.erase(it);
  return e;
}

Result<std::optional<std::string>> MemoryCredentials::read_blob(const std::string& target) {
  std::lock_guard l(m_);
  calls_.emplace_back(Call::read, target);
  if (auto e = take_failure(Call::read)) return *e;
  // Comes after the failure check, so a read that fails leaves the planted answer for the next
  // one.
  if (auto t = tampered_.find(target); t != tampered_.end()) {
    auto blob = std::move(t->second);
    tampered_.erase(t);
    return blob;
  }
  auto it = records_.find(target);
  if (it == records_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second.blob);
}

Status MemoryCredentials::write_blob(const CredentialRecord& record) {
  std::lock_guard l(m_);
  calls_.emplace_back(Call::write, record.target);
  if (auto e = take_failure(Call::write)) return *e;
  auto next = records_;
  next[record.target] = record;
  // A failed save leaves here with records_ still as it was.
  ARDUN_TRY(save(next));
  records_ = std::move(next);
  return {};
}

Status MemoryCredentials::delete_blob(const std::string& target) {
  std::lock_guard l(m_);
  calls_.emplace_back(Call::remove, target);
  if (auto e = take_failure(Call::remove)) return *e;
  // Deleting an absent target succeeds without rewriting the file, though the call is logged.
  if (!records_.count(target)) return {};
  auto next = records_;
  next.erase(target);
  ARDUN_TRY(save(next));
  records_ = std::move(next);
  return {};
}

void MemoryCredentials::fail_next(Call call, std::string description, int times, int after) {
  std::lock_guard l(m_);
  // There is one plan per kind of call; a new one replaces the old along with its remaining
  // counts.
  failures_[call] = Failure{std::move(description), times, after};
}

void MemoryCredentials::tamper_next_read(const std::string& target, std::optional<std::string> blob) {
  std::lock_guard l(m_);
  tampered_[target] = std::move(blob);
}

void MemoryCredentials::plant_blob(const std::string& target, std::string blob) {
  std::lock_guard l(m_);
  // Skips the call log and planned failures, so calls() does not show it.
  records_[target] = CredentialRecord{target, "", "", std::move(blob)};
}

std::optional<CredentialRecord> MemoryCredentials::record(const std::string& target) const {
  std::lock_guard l(m_);
  auto it = records_.find(target);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MemoryCredentials::targets() const {
  std::lock_guard l(m_);
  std::vector<std::string> out;
  // Map order, so the targets come out sorted by name.
  for (const auto& [t, r] : records_) out.push_back(t);
  return out;
}

std::vector<std::pair<MemoryCredentials::Call, std::string>> MemoryCredentials::calls() const {
  std::lock_guard l(m_);
  return calls_;
}

}  // namespace ardun::platform::headless
