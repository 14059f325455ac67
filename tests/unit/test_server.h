// The network tests' HTTP(S) server (tests/servers/http_server.py) on
// 127.0.0.1, started per test and ended with it.
#pragma once

#include <memory>
#include <sstream>

#include "tests/unit/child.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {

struct TestServer {
  std::unique_ptr<Child> child;
  int port = 0;
  std::string ca;  // the test authority (PEM) when serving HTTPS
  std::filesystem::path log;

  // options: "--tls" DIR, "--files" DIR, ...; requests are logged to log.
  TestServer(const std::filesystem::path& folder, std::vector<std::string> options = {}) {
    log = folder / "requests.jsonl";
    std::vector<std::string> argv = {"python3", OSTREL_TEST_SERVER, "--log", log.string(), "--lifetime", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    child = std::make_unique<Child>(argv);
    auto line = child->read_line(std::chrono::seconds(20));
    if (!line) return;
    Json ready = Json::parse(*line, nullptr, false);
    if (!ready.is_object()) return;
    port = ready.value("port", 0);
    if (ready["ca"].is_string()) ca = ready["ca"];
  }
  std::string base(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
  }
  std::vector<Json> requests() const {
    std::vector<Json> out;
    if (!std::filesystem::exists(log)) return out;
    std::istringstream in(read_text(log));
    for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l));
    return out;
  }
};

// ostrel-headless with every folder under root, talked to in driver lines.
struct Headless {
  Child child;
  explicit Headless(const std::filesystem::path& root)
      : child({OSTREL_HEADLESS}, {"HOME=" + root.string(), "XDG_CONFIG_HOME=" + (root / "cfg").string(),
                                  "XDG_DATA_HOME=" + (root / "data").string(), "TMPDIR=" + root.string()}) {}
  void send(const Json& request) { child.write_line(request.dump()); }
  // The next reply (events skipped), or null when none came in time.
  Json next_reply(std::chrono::milliseconds limit) {
    for (;;) {
      auto line = child.read_line(limit);
      if (!line) return nullptr;
      Json j = Json::parse(*line, nullptr, false);
      if (j.is_object() && j.contains("id")) return j;
    }
  }
  // Changes the cloud-link settings to this server address and token;
  // answers the settings saved, or null when that failed.
  Json use_server(const std::string& url, const std::string& token) {
    send({{"id", 1}, {"cmd", "get_settings"}});
    Json settings = next_reply(std::chrono::seconds(10));
    if (!settings.contains("ok")) return nullptr;
    settings["ok"]["server_url"] = url;
    settings["ok"]["server_token"] = token;
    send({{"id", 2}, {"cmd", "set_settings"}, {"args", {{"settings", settings["ok"]}}}});
    if (next_reply(std::chrono::seconds(10)) != Json{{"id", 2}, {"ok", nullptr}}) return nullptr;
    return settings["ok"];
  }
};

}  // namespace ostrel::test
