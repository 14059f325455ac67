// upload_image against a real server on 127.0.0.1.
#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include "core/common/base64.h"
#include "core/common/text.h"
#include "core/outputs/upload.h"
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
      EXPECT_TRUE(app.desktop().program.on_main_thread());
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
      {"notjson", "javob o'qish: [json.exception.parse_error.101] parse error at line 1, column 1: "
                  "syntax error while parsing value - invalid literal; last read: '<'"},
      {"big", "javob o'qish: javob 1048576 baytdan uzun"},
      // A server echoing the token back does not get it shown, whatever its
      // letter case or JSON escapes; a link holding it is neither shown nor
      // copied.
      {"echo", "server 403 Forbidden: you sent Bearer ***"},
      {"echolower", "server 403 Forbidden: you sent bearer ***"},
      {"echojson", R"(server 403 Forbidden: {"error":"bad","sent":"Bearer ***"})"},
      {"tokenlink", "Server bergan havolada token bor — havola ko'rsatilmadi va nusxalanmadi (serverni tekshiring)"},
      {"nothere", "server 404 Not Found: no such route"},
      // What was too long is said, not libcurl's "Out of memory".
      {"longheader", "javob o'qish: javob sarlavhasi 102400 baytdan uzun"},
  };
  for (const auto& c : cases) {
    configure(server.base() + "/" + c.route, kToken);
    auto r = upload(base64_encode(awkward_bytes()));
    ASSERT_FALSE(r) << c.route;
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_EQ(clipboard_text(), std::nullopt);
}

TEST(TokenMasking, AnyCaseAfterJsonEscapesAndShortTokensOnlyAsWords) {
  struct Case {
    std::string text, token, shown;
  };
  const std::vector<Case> cases = {
      {"sent S3CR3T-t0ken twice: s3cr3t-T0ken", kToken, "sent *** twice: ***"},
      {R"({"sent":"s3cr3t\u002dT0ken","also":"s3cr3t\/T0ken"})", kToken, R"({"sent":"***","also":"s3cr3t/T0ken"})"},
      {"xs3cr3t-T0keny", kToken, "x***y"},
      // A token of a few letters is masked where it stands alone, not
      // inside the words of a message.
      {"Unauthorized: bad token a", "a", "Unauthorized: bad token ***"},
      {"you sent Bearer AB.", "ab", "you sent Bearer ***."},
      {"bad tab, about ab_c", "ab", "bad tab, about ab_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_token(c.text, c.token), c.shown) << c.text;
}

// An address without a scheme is an HTTPS one; plain HTTP carries the token
// only to this machine.
TEST_F(UploadTest, AnAddressWithoutASchemeIsHttpsAndPlainHttpOnlyToThisMachine) {
  TestServer server(root, {"--tls", (root / "tls").string()});
  ASSERT_NE(server.port, 0);
  ::setenv("OSTREL_CA_BUNDLE", server.ca.c_str(), 1);
  configure("127.0.0.1:" + std::to_string(server.port) + "/ok", kToken);
  auto r = upload(base64_encode(awkward_bytes()));
  ::unsetenv("OSTREL_CA_BUNDLE");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server.requests().size(), 1u);

  // This machine by name or address: a refused connection, not the refusal.
  for (const std::string& url : {"http://localhost:9", "http://127.0.0.2:9", "http://[::1]:9"}) {
    configure(url, kToken);
    auto local = upload(base64_encode(awkward_bytes()));
    ASSERT_FALSE(local) << url;
    EXPECT_TRUE(local.error().starts_with("yuklash so'rovi: ")) << local.error();
  }
}

TEST_F(UploadTest, MissingSettingsAndBadBase64FailBeforeAnyRequest) {
  struct Case {
    std::string url, token, png, text;
  };
  const std::string no_url = "Server URL sozlanmagan (Sozlamalar → Cloud-link)";
  const std::string no_token = "Server token sozlanmagan (Sozlamalar → Cloud-link)";
  const std::string good = base64_encode(awkward_bytes());
  const std::string plain_http =
      "Server manzili http:// bilan — token shifrlanmagan holda yuboriladi. https:// manzil kiriting "
      "(Sozlamalar → Cloud-link)";
  const std::vector<Case> cases = {
      {"", "", good, no_url},
      {"   ", "", good, no_url},  // the URL is reported first
      {" /// ", kToken, good, no_url},
      {"http://127.0.0.1:9", "", good, no_token},
      {"http://127.0.0.1:9", " \t ", good, no_token},
      {"http://127.0.0.1:9", kToken, "not base64!", base64_decode("not base64!").error()},
      // Plain HTTP to any host but this machine. 0.0.0.0 would reach this
      // machine, but only by accident: it is refused like any other host.
      {"http://0.0.0.0:9/up", kToken, good, plain_http},
      {"HTTP://0.0.0.0:9", kToken, good, plain_http},
      {"http://user@0.0.0.0:9", kToken, good, plain_http},
      {"http://127.0.0.1 x:9", kToken, good, "Server URL noto'g'ri: «http://127.0.0.1 x:9» (Sozlamalar → Cloud-link)"},
      // Said as too long, not as libcurl's "Out of memory".
      {"http://127.0.0.1:9", std::string(1 << 20, 'k'), good,
       "Server tokeni juda uzun: 16384 baytdan oshmasligi kerak (Sozlamalar → Cloud-link)"},
  };
  for (const auto& c : cases) {
    configure(c.url, c.token);
    auto r = upload(c.png);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text) << "url '" << c.url << "' token '" << clip_text(c.token) << "'";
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
  Headless headless(root);
  Json settings = headless.use_server(server.base() + "/hang", kToken);
  ASSERT_TRUE(settings.is_object());
  auto next_reply = [&](std::chrono::milliseconds limit) { return headless.next_reply(limit); };

  const std::string png = base64_encode(awkward_bytes());
  const auto sent = std::chrono::steady_clock::now();
  headless.send({{"id", 3}, {"cmd", "upload_image"}, {"args", {{"pngB64", png}}}});
  // Meanwhile: a plain command, and an upload to a server that answers.
  settings["server_url"] = server.base() + "/ok";
  headless.send({{"id", 4}, {"cmd", "set_settings"}, {"args", {{"settings", settings}}}});
  headless.send({{"id", 5}, {"cmd", "upload_image"}, {"args", {{"pngB64", png}}}});
  headless.send({{"id", 6}, {"cmd", "list_history"}});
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
