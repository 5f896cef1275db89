// The fake maker's web site (TLS, reached as https://maker.test) as a program, for tests
// that are not C++ (the end-to-end flows). JSON lines:
//   stdout first: {"type":"ready","origin":"https://maker.test","connect_to":"maker.test:443:127.0.0.1:PORT",
//                  "ca_file":PATH,"update_pubkey":BASE64}  (the host's --site-base, --connect-to,
//                  --ca-file and --update-pubkey)
//   stdin:  {"id":ANY,"op":OP,...}  answered {"type":"answer","id":ANY,"value":V} or
//           {"type":"answer","id":ANY,"error":TEXT}
//     "publish"   version, size (bytes), notes_en?, notes_zh?, piece?, pause_ms?: an installer of
//                 that size signed with the test key, offered as the latest release; sent in
//                 pieces of `piece` bytes with `pause_ms` between them → the release JSON
//     "offer_none" the latest release is null
//     "script"    path, status, body (text), headers? {name: value}: the reply on that path
//     "requests"  → [{method, path, query, headers {name: value}, body}] of every request so far
// Ends at the end of stdin.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "common/json.hpp"
#include "fakes/fake_maker_site.hpp"
#include "support/test_paths.hpp"
#include "support/update_signing.hpp"

namespace {

using ardun::Json;
using namespace ardun::testing;

void print(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string text_of(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) throw std::runtime_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

void offer(FakeMakerSite& site, const Json& release) {
  site.script("/api/updates/latest",
              SiteReply::json(Json{{"ok", true}, {"schemaVersion", 1}, {"release", release}}.dump()));
}

Json publish(FakeMakerSite& site, const std::filesystem::path& folder, const Json& m) {
  const std::string version = text_of(m, "version");
  const std::uint64_t size = m.at("size").get<std::uint64_t>();
  if (size == 0 || size > (64u << 20)) throw std::runtime_error("`size` must be 1 byte to 64 MiB");
  const std::string name = "ardun-" + version + ".exe";
  const auto file = folder / name;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string block(65536, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);
    for (std::uint64_t left = size; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  auto signature = minisign_release_signature(file);
  if (!signature.ok()) throw std::runtime_error("signing failed: " + signature.error());
  SiteReply body;
  body.headers = {{"Content-Type", "application/octet-stream"}};
  body.body_file = file;
  if (m.contains("piece")) body.piece = m.at("piece").get<std::size_t>();
  if (m.contains("pause_ms")) body.pause = std::chrono::milliseconds(m.at("pause_ms").get<int>());
  site.script("/downloads/" + name, body);
  Json release = {{"id", "release-" + version},
                  {"version", version},
                  {"platform", "windows"},
                  {"arch", "x64"},
                  {"filename", "Ardun-setup-" + version + ".exe"},
                  {"fileSize", size},
                  {"notesZh", m.value("notes_zh", "")},
                  {"notesEn", m.value("notes_en", "")},
                  {"downloadUrl", std::string(kMakerOrigin) + "/downloads/" + name},
                  {"installerType", "exe"},
                  {"signature", *signature},
                  {"signatureAlgorithm", "minisign"},
                  {"isPrerelease", false}};
  offer(site, release);
  return release;
}

Json answer(FakeMakerSite& site, const std::filesystem::path& folder, const std::string& op, const Json& m) {
  if (op == "publish") return publish(site, folder, m);
  if (op == "offer_none") {
    offer(site, nullptr);
    return nullptr;
  }
  if (op == "script") {
    SiteReply reply;
    reply.status = m.value("status", 200);
    reply.body = m.value("body", "");
    reply.headers = {{"Content-Type", "application/json"}};
    if (auto h = m.find("headers"); h != m.end())
      for (const auto& [k, v] : h->items()) reply.headers.emplace_back(k, v.get<std::string>());
    site.script(text_of(m, "path"), std::move(reply));
    return nullptr;
  }
  if (op == "requests") {
    Json out = Json::array();
    for (const auto& r : site.requests()) {
      Json headers = Json::object();
      for (const auto& [k, v] : r.headers) headers[k] = v;
      out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers}, {"body", r.body}});
    }
    return out;
  }
  throw std::runtime_error("unknown op `" + op + "`");
}

}  // namespace

int main() {
  TempDir dir;
  FakeMakerSite site(dir.path() / "site");
  if (!site.started()) {
    std::fprintf(stderr, "the fake maker site did not start\n");
    return 1;
  }
  print({{"type", "ready"},
         {"origin", kMakerOrigin},
         {"connect_to", site.connect_to()},
         {"ca_file", site.certificates().ca_file},
         {"update_pubkey", test_public_key_setting(TestKey::update)}});
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json m = Json::parse(line, nullptr, false);
    Json id = m.is_object() && m.contains("id") ? m["id"] : Json(nullptr);
    try {
      if (!m.is_object()) throw std::runtime_error("a line must be a JSON object");
      print({{"type", "answer"}, {"id", id}, {"value", answer(site, dir.path(), text_of(m, "op"), m)}});
    } catch (const std::exception& e) {
      print({{"type", "answer"}, {"id", id}, {"error", e.what()}});
    }
  }
  return 0;
}
