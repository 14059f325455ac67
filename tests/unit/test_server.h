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

}  // namespace ostrel::test
