// upload_image against a real server on 127.0.0.1.
#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include "core/common/base64.h"
#include "tests/unit/test_server.h"

namespace ostrel::test {
namespace {

constexpr const char* kToken = "s3cr3t-T0ken";

class UploadTest : public CoreTest {
 protected:
  void configure(const std::string& url, const std::string& token) {
    auto s = call("get_settings");
    ASSERT_TRUE(s);
    (*s)["server_url"] = url;
    (*s)["server_token"] = token;
    ASSERT_TRUE(call("set_settings", {{"settings", *s}}));
  }
  // Sends upload_image as a page does and pumps the main thread until the
  // one reply arrives.
  Reply upload(const std::string& png_b64) {
    std::mutex m;
    std::optional<Reply> got;
    dispatch(app, "upload_image", {{"pngB64", png_b64}}, [&](Reply r) {
      EXPECT_TRUE(app.desktop().shell.on_main_thread());
      std::lock_guard l(m);
      got = std::move(r);
    });
    for (int i = 0; i < 20000; ++i) {
      fake->run_pending();
      {
        std::lock_guard l(m);
        if (got) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard l(m);
    if (!got) return std::unexpected(std::string("<no reply>"));
    if (!*got) {
      EXPECT_EQ(got->error().find(kToken), std::string::npos) << got->error();
    }
    return *got;
  }
  std::optional<std::string> clipboard_text() {
    std::lock_guard l(fake->state->mutex);
    return fake->state->clipboard.text;
  }
};

// Every byte value, a CRLF and something like a boundary: the part must carry
// them unchanged.
std::vector<uint8_t> awkward_bytes() {
  std::vector<uint8_t> b;
  for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i));
  for (char c : std::string("\r\n--boundary\r\n\r\n")) b.push_back(uint8_t(c));
  b.push_back(0);
  return b;
}

// The multipart body's parts: (headers, content) between the boundaries.
std::vector<std::pair<std::string, std::string>> parts_of(const std::string& body, const std::string& boundary) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string delim = "--" + boundary;
  size_t at = body.find(delim);
  while (at != std::string::npos) {
    size_t start = at + delim.size();
    if (body.compare(start, 2, "--") == 0) break;
    size_t next = body.find("\r\n" + delim, start);
    if (next == std::string::npos) break;
    std::string part = body.substr(start + 2, next - start - 2);
    size_t split = part.find("\r\n\r\n");
    out.emplace_back(part.substr(0, split), part.substr(split + 4));
    at = next + 2;
  }
  return out;
}

TEST_F(UploadTest, SendsOnePartWithTheBearerTokenAndPutsTheLinkOnTheClipboard) {
  TestServer server(root);
  ASSERT_NE(server.port, 0);
  const auto bytes = awkward_bytes();
  const std::string b64 = base64_encode(bytes);
  // One slash or three, and white space around: the same address.
  for (const std::string& url : {server.base() + "/ok/", "  " + server.base() + "/ok///\t"}) {
    configure(url, "  " + std::string(kToken) + " ");
    auto r = upload(b64);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), R"({"url":"https://s.test/Ab3","slug":"Ab3"})");
    EXPECT_EQ(clipboard_text(), "https://s.test/Ab3");
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& req : seen) {
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["path"], "/ok/upload");
    EXPECT_EQ(req["headers"]["Authorization"], std::string("Bearer ") + kToken);
    const std::string type = req["headers"]["Content-Type"];
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
    auto body = base64_decode(req["body"].get<std::string>());
    ASSERT_TRUE(body);
    auto parts = parts_of(std::string(body->begin(), body->end()), type.substr(type.find('=') + 1));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(parts[0].first.find(R"(Content-Disposition: form-data; name="file"; filename="ostrel.png")"),
              std::string::npos) << parts[0].first;
    EXPECT_NE(parts[0].first.find("Content-Type: image/png"), std::string::npos) << parts[0].first;
    EXPECT_EQ(parts[0].second, std::string(bytes.begin(), bytes.end()));
  }
}

TEST_F(UploadTest, ServerAnswersThatFailWithTheirTextsAndLeaveTheClipboardAlone) {
  TestServer server(root);
  ASSERT_NE(server.port, 0);
  struct Case {
    std::string route, text;
  };
  const std::vector<Case> cases = {
      {"unauth", R"(server 401 Unauthorized: {"error":"bad token"})"},
      {"status599", "server 599 <unknown status code>: weird"},
      {"noslug", "javob o'qish: 'slug' maydoni yo'q"},
      {"notjson", "javob o'qish: JSON: yaroqsiz matn"},
      {"big", "javob o'qish: javob 1048576 baytdan uzun"},
      // A server echoing the token back does not get it shown.
      {"echo", "server 403 Forbidden: you sent Bearer ***"},
      {"nothere", "server 404 Not Found: no such route"},
  };
  for (const auto& c : cases) {
    configure(server.base() + "/" + c.route, kToken);
    auto r = upload(base64_encode(awkward_bytes()));
    ASSERT_FALSE(r) << c.route;
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_EQ(clipboard_text(), std::nullopt);
}

TEST_F(UploadTest, MissingSettingsAndBadBase64FailBeforeAnyRequest) {
  struct Case {
    std::string url, token, png, text;
  };
  const std::string no_url = "Server URL sozlanmagan (Sozlamalar → Cloud-link)";
  const std::string no_token = "Server token sozlanmagan (Sozlamalar → Cloud-link)";
  const std::string good = base64_encode(awkward_bytes());
  const std::vector<Case> cases = {
      {"", "", good, no_url},
      {"   ", "", good, no_url},  // the URL is reported first
      {" /// ", kToken, good, no_url},
      {"http://127.0.0.1:9", "", good, no_token},
      {"http://127.0.0.1:9", " \t ", good, no_token},
      {"http://127.0.0.1:9", kToken, "not base64!", base64_decode("not base64!").error()},
  };
  for (const auto& c : cases) {
    configure(c.url, c.token);
    auto r = upload(c.png);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text) << "url '" << c.url << "' token '" << c.token << "'";
  }
}

TEST_F(UploadTest, RefusedConnectionAndUntrustedCertificateFailToSend) {
  int port;
  {  // a port nothing listens on
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::close(s);
  }
  configure("http://127.0.0.1:" + std::to_string(port), kToken);
  auto refused = upload(base64_encode(awkward_bytes()));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("yuklash so'rovi: ")) << refused.error();

  TestServer server(root, {"--tls", (root / "tls").string()});
  ASSERT_NE(server.port, 0);
  ASSERT_FALSE(server.ca.empty());
  configure(server.base("https") + "/ok", kToken);
  auto untrusted = upload(base64_encode(awkward_bytes()));
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("yuklash so'rovi: ")) << untrusted.error();
  EXPECT_TRUE(server.requests().empty());

  // The same server with its authority trusted through the client's CA file.
  ::setenv("OSTREL_CA_BUNDLE", server.ca.c_str(), 1);
  auto trusted = upload(base64_encode(awkward_bytes()));
  ::unsetenv("OSTREL_CA_BUNDLE");
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ((*trusted)["slug"], "Ab3");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(clipboard_text(), "https://s.test/Ab3");
}

// Through ostrel-headless, as a page would: an upload to a server that never
// answers waits while other commands and a second upload are answered, then
// fails with the time-out within 31 s.
TEST(UploadHeadless, ServerThatNeverAnswersTimesOutWhileOthersAreServed) {
  auto root = fresh_dir("upload-hang");
  TestServer server(root);
  ASSERT_NE(server.port, 0);
  Child headless({OSTREL_HEADLESS}, {"HOME=" + root.string(), "XDG_CONFIG_HOME=" + (root / "cfg").string(),
                                     "XDG_DATA_HOME=" + (root / "data").string(), "TMPDIR=" + root.string()});
  auto next_reply = [&](std::chrono::milliseconds limit) -> Json {
    for (;;) {
      auto line = headless.read_line(limit);
      if (!line) return nullptr;
      Json j = Json::parse(*line, nullptr, false);
      if (j.is_object() && j.contains("id")) return j;
    }
  };
  headless.write_line(R"({"id": 1, "cmd": "get_settings"})");
  Json settings = next_reply(std::chrono::seconds(10));
  ASSERT_TRUE(settings.contains("ok")) << settings;
  settings["ok"]["server_url"] = server.base() + "/hang";
  settings["ok"]["server_token"] = kToken;
  headless.write_line(Json{{"id", 2}, {"cmd", "set_settings"}, {"args", {{"settings", settings["ok"]}}}}.dump());
  ASSERT_EQ(next_reply(std::chrono::seconds(10)), (Json{{"id", 2}, {"ok", nullptr}}));

  const std::string png = base64_encode(awkward_bytes());
  const auto sent = std::chrono::steady_clock::now();
  headless.write_line(R"({"id": 3, "cmd": "upload_image", "args": {"pngB64": ")" + png + R"("}})");
  // Meanwhile: a plain command, and an upload to a server that answers.
  settings["ok"]["server_url"] = server.base() + "/ok";
  headless.write_line(Json{{"id", 4}, {"cmd", "set_settings"}, {"args", {{"settings", settings["ok"]}}}}.dump());
  headless.write_line(R"({"id": 5, "cmd": "upload_image", "args": {"pngB64": ")" + png + R"("}})");
  headless.write_line(R"({"id": 6, "cmd": "list_history"})");
  std::map<int, Json> early;
  for (int i = 0; i < 3; ++i) {
    Json r = next_reply(std::chrono::seconds(10));
    ASSERT_TRUE(r.is_object()) << "no reply while the first upload waits";
    early[r["id"].get<int>()] = r;
  }
  EXPECT_EQ(early[4], (Json{{"id", 4}, {"ok", nullptr}}));
  EXPECT_EQ(early[5]["ok"]["url"], "https://s.test/Ab3");
  EXPECT_EQ(early[6]["ok"], Json::array());

  Json late = next_reply(std::chrono::seconds(35));
  const auto waited = std::chrono::steady_clock::now() - sent;
  ASSERT_EQ(late["id"], 3) << late;
  const std::string err = late["err"];
  EXPECT_TRUE(err.starts_with("yuklash so'rovi: Timeout was reached")) << err;
  EXPECT_EQ(err.find(kToken), std::string::npos);
  EXPECT_GE(waited, std::chrono::seconds(29));
  EXPECT_LE(waited, std::chrono::seconds(31));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::test
