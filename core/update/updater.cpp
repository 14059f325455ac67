/*
 * Finds, checks and installs a newer build of the program. check_for_update fetches the manifest
 * and read_manifest reduces it to an UpdateInfo, or to nothing when the listed version is not
 * newer. install_update takes that UpdateInfo, downloads the file into memory, verifies the
 * signature over those bytes, holds the signed comment against the manifest, and only then writes
 * and renames. Both rely on compare_versions for what counts as newer. Failures travel back as
 * text for the user, and nothing is kept between calls except the configuration built once by
 * updater_config.
 */
#include "core/update/updater.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <vector>

#include "core/net/http.h"
#include "core/common/json.h"
#include "core/net/minisign.h"
#include "core/common/os_error.h"
#include "core/common/text.h"
#include "core/desktop/system.h"
#include "core/update/leftovers.h"

#ifndef OSTREL_UPDATE_HOST
#define OSTREL_UPDATE_HOST ""
#endif
#ifndef OSTREL_UPDATE_PUBKEY
#define OSTREL_UPDATE_PUBKEY ""
#endif

namespace ostrel {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::minutes kDownloadLimit{10};
// 512 MiB, or 536870912 bytes. The whole download is held in memory until its signature is
// checked, so this also bounds what an install can use.
constexpr size_t kMaxDownload = size_t(512) << 20;

// After parse_version core has exactly three numbers, and an empty pre means a release.
struct Version {
  std::vector<uint64_t> core;        // major, minor, patch
  std::vector<std::string> pre;      // pre-release identifiers
};

// Strict decimal: "0" and "10" pass, while "", "01", "+1", "1a" and anything above 64 bits give
// nullopt.
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives "1", "" and "2" and the caller can refuse the gap. The
// pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t at; (at = s.find(sep)) != std::string_view::npos; s.remove_prefix(at + 1)) out.push_back(s.substr(0, at));
  out.push_back(s);
  return out;
}

// " v1.6.0-rc.1" becomes core {1, 6, 0} and pre {"rc", "1"}; "1.6" and "1.6.0-" are refused.
std::optional<Version> parse_version(std::string_view s) {
  s = trim(s);
  if (s.starts_with('v')) s.remove_prefix(1);
  // Build metadata goes first, so a dash inside it, as in "1.6.0+a-b", is not taken for the start
  // of a pre-release.
  s = s.substr(0, s.find('+'));
  Version v;
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    for (auto id : split(s.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  for (auto part : split(s, '.')) {
    auto n = number(part);
    if (!n) return std::nullopt;
    v.core.push_back(*n);
  }
  if (v.core.size() != 3) return std::nullopt;
  return v;
}

// Numbers compare by value, so "9" sorts before "10"; other identifiers compare as text. Digits
// that number() refuses, such as "01", count as text here.
int compare_identifier(const std::string& a, const std::string& b) {
  auto na = number(a), nb = number(b);
  if (na && nb) return *na < *nb ? -1 : *na > *nb;
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  return a < b ? -1 : a > b;
}

// An empty result means success, and only then may the caller dereference the answer. The status
// is looked at before body_error, so an error status is what gets reported even if its body also
// broke off.
std::string http_failure(const std::string& context, const std::expected<HttpAnswer, HttpError>& a) {
  if (!a) return (a.error().stage == HttpStage::Client ? "http klient: " : context + ": ") + a.error().text;
  if (a->status < 200 || a->status > 299) return context + ": server " + status_text(a->status);
  if (a->body_error) return context + ": " + *a->body_error;
  return {};
}

std::expected<std::optional<UpdateInfo>, std::string> read_manifest(const std::string& body, std::string_view current,
                                                                    const std::string& platform) {
  auto parsed = parse_json_object(body);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& j = *parsed;
  UpdateInfo info;
  for (auto [key, out, required] : {std::tuple{"version", &info.version, true}, std::tuple{"notes", &info.notes, false},
                                    std::tuple{"pub_date", &info.pub_date, false}}) {
    auto v = text_member(j, key, required);
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  auto newer = compare_versions(info.version, current);
  if (!newer) return std::unexpected("versiya noto'g'ri: «" + clip_text(info.version) + "»");
  // Decided before the platforms are read: a manifest that is not newer yields no update, not an
  // error, even if it has no entry for this platform.
  if (*newer <= 0) return std::optional<UpdateInfo>();
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) return std::unexpected(std::string("'platforms' maydoni yo'q"));
  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("bu platforma (" + platform + ") uchun yangilanish yo'q");
  for (auto [key, out] : {std::pair{"url", &info.url}, std::pair{"signature", &info.signature}}) {
    auto v = text_member(*entry, key, true);
    if (!v) return std::unexpected(v.error());
    *out = std::move(*v);
  }
  return info;
}

// Removed unless kept: a failed install leaves nothing behind.
struct TempFile {
  File file;
  std::filesystem::path path;
  ~TempFile() {
    (void)file.close();
    if (!path.empty()) (void)remove_file(path);
  }
};

// The last segment of the download's path, without query or fragment.
std::string_view file_name_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
  // "a/b/ostrel?x=1" gives "ostrel".
  return url.substr(url.rfind('/') + 1);
}

// The signature vouches for the bytes and, in its trusted comment, for what
// they are: "version:1.6.0 platform:linux-x86_64 file:ostrel" (other fields
// may stand beside them). An older build signed with the same key cannot be
// offered as a newer version, for another platform or as another file.
std::expected<void, std::string> check_signed_comment(std::string_view comment, const UpdateInfo& update,
                                                      const std::string& platform, std::string_view current) {
  // Keys and values are views into comment, so the map is only good while the caller's text lives.
  std::map<std::string_view, std::string_view> fields;
  for (size_t at = 0; at < comment.size();) {
    // The last word has no blank after it; min turns npos into the end of the text. Two blanks in
    // a row make an empty word, which has no colon and is skipped.
    const size_t end = std::min(comment.find_first_of(" \t", at), comment.size());
    std::string_view word = comment.substr(at, end - at);
    at = end + 1;
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) continue;
    // A repeated key is refused, since otherwise the order of the words would decide which value
    // is believed.
    if (!fields.emplace(word.substr(0, colon), word.substr(colon + 1)).second)
      return std::unexpected("imzoning ishonchli izohida «" + clip_text(word.substr(0, colon)) + "» ikki marta bor");
  }
  auto field = [&](std::string_view key) -> std::optional<std::string_view> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  };
  const auto version = field("version"), signed_platform = field("platform"), file = field("file");
  if (!version || !signed_platform || !file)
    return std::unexpected(std::string("imzoning ishonchli izohida versiya, platforma yoki fayl nomi yo'q"));
  // Compared as text, not as versions: "v1.6.0" and "1.6.0" do not match here, although
  // compare_versions calls them equal.
  if (*version != update.version)
    return std::unexpected("imzo boshqa versiya uchun: «" + clip_text(*version) + "», manifestda «" +
                           clip_text(update.version) + "»");
  if (*signed_platform != platform)
    return std::unexpected("imzo boshqa platforma uchun: «" + clip_text(*signed_platform) + "»");
  if (*file != file_name_of(update.url))
    return std::unexpected("imzo boshqa fayl uchun: «" + clip_text(*file) + "», yuklanadigani «" +
                           clip_text(file_name_of(update.url)) + "»");
  // Checked again here because update comes from the caller, and this time on the signed version.
  // A version that cannot be parsed counts as 0 and is refused too.
  if (compare_versions(*version, current).value_or(0) <= 0)
    return std::unexpected("imzolangan versiya «" + clip_text(*version) + "» joriy versiyadan (" +
                           clip_text(current) + ") yangi emas");
  return {};
}

std::string folder_error(const std::filesystem::path& folder, int errnum) {
  if (is_access_denied_error(errnum))
    return "«" + path_text(folder) + "» papkasiga yozish huquqi yo'q — yangilanishni o'rnatib bo'lmadi (" +
           os_error_text(errnum) + ")";
  return "yangilanishni o'rnatib bo'lmadi: «" + path_text(folder) + "»: " + os_error_text(errnum);
}

}  // namespace

UpdaterConfig make_updater_config(std::string_view host, std::string_view public_key) {
  UpdaterConfig c;
  host = trim(host);
  // A blank host leaves endpoint empty, which check_for_update reports as not configured.
  if (!host.empty()) c.endpoint = "https://" + std::string(host) + "/ostrel/latest.json";
  c.public_key = std::string(trim(public_key));
#if defined(__x86_64__)
  c.platform = "linux-x86_64";
#elif defined(__aarch64__)
  c.platform = "linux-aarch64";
#else
  c.platform = "linux-unknown";
#endif
  return c;
}

const UpdaterConfig& updater_config() {
  static const UpdaterConfig config = [] {
    const char* host = std::getenv("OSTREL_UPDATE_HOST");
    const char* key = std::getenv("OSTREL_UPDATE_PUBKEY");
    // Only an unset variable falls back to the built-in value; one that is set but empty still
    // overrides it.
    return make_updater_config(host ? host : OSTREL_UPDATE_HOST, key ? key : OSTREL_UPDATE_PUBKEY);
  }();
  return config;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  // Vectors compare element by element as numbers, so 1.10.0 is newer than 1.9.0.
  if (va->core != vb->core) return va->core < vb->core ? -1 : 1;
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;  // a release sorts after its pre-releases
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
    if (int c = compare_identifier(va->pre[i], vb->pre[i])) return c;
  // When all shared identifiers are equal the longer list is newer: 1.0.0-rc sorts before
  // 1.0.0-rc.1.
  return va->pre.size() < vb->pre.size() ? -1 : va->pre.size() > vb->pre.size();
}

std::expected<std::optional<UpdateInfo>, std::string> check_for_update(const UpdaterConfig& config,
                                                                       std::string_view current) {
  if (config.endpoint.empty()) return std::unexpected(std::string("yangilanish serveri sozlanmagan"));
  if (config.public_key.empty()) return std::unexpected(std::string("yangilanish kaliti sozlanmagan"));
  // The key is not used for the manifest itself; parsing it now reports a bad key before an update
  // is offered that install_update would have to refuse.
  if (auto key = parse_minisign_key(config.public_key); !key)
    return std::unexpected("yangilanish kaliti noto'g'ri: " + key.error());
  HttpRequest request;
  request.url = config.endpoint;
  request.https_only = true;
  auto answer = http_exchange(request);
  if (auto failure = http_failure("manifest so'rovi", answer); !failure.empty()) return std::unexpected(failure);
  auto info = read_manifest(answer->body, current, config.platform);
  if (!info) return std::unexpected("manifest o'qish: " + info.error());
  return info;
}

std::expected<void, std::string> install_update(const UpdaterConfig& config, const UpdateInfo& update,
                                                const std::filesystem::path& program, std::string_view current) {
  auto key = parse_minisign_key(config.public_key);
  if (!key) return std::unexpected("yangilanish kaliti noto'g'ri: " + key.error());

  // The new file is made next to the program first, so a folder the user
  // cannot write is reported before anything is downloaded.
  const auto folder = program.parent_path();
  (void)remove_update_leftovers(folder);
  // From here on each early return runs the destructor, which closes and deletes the temporary
  // file.
  TempFile temp;
  if (auto made = create_unique_file(folder, kUpdateFilePrefix)) {
    temp.file = std::move(made->first);
    temp.path = std::move(made->second);
  } else {
    return std::unexpected(folder_error(folder, made.error()));
  }

  HttpRequest request;
  request.url = update.url;
  request.https_only = true;
  request.time_limit = kDownloadLimit;
  request.max_answer = kMaxDownload;
  auto answer = http_exchange(request);
  if (auto failure = http_failure("yuklab olish", answer); !failure.empty()) return std::unexpected(failure);
  const std::string& body = answer->body;
  // On success this yields the trusted comment, which check_signed_comment then reads. The same
  // in-memory bytes are written below, so what was verified is what gets installed.
  auto verified = verify_minisign(*key, update.signature,
                                  {reinterpret_cast<const uint8_t*>(body.data()), body.size()});
  if (!verified) return std::unexpected("yangilanish imzosi tekshiruvdan o'tmadi: " + verified.error());
  if (auto vouched = check_signed_comment(*verified, update, config.platform, current); !vouched)
    return std::unexpected("yangilanish imzosi tekshiruvdan o'tmadi: " + vouched.error());

  const auto old = file_info(program);
  // The new file takes over the old program's mode; 0755 keeps it executable when there is no old
  // file to ask.
  const uint32_t permissions = old ? old->permissions : 0755;
  if (auto w = temp.file.write_all(body); !w) return std::unexpected(folder_error(folder, w.error()));
  if (auto r = temp.file.set_permissions(permissions); !r) return std::unexpected(folder_error(folder, r.error()));
  // The data must be synced before the rename, or a crash could leave the program's name on an
  // incomplete file.
  if (auto r = temp.file.sync(); !r) return std::unexpected(folder_error(folder, r.error()));
  if (auto r = temp.file.close(); !r) return std::unexpected(folder_error(folder, r.error()));
  std::error_code renamed;
  // Both paths are in one folder, so the rename replaces the program in a single step: its name
  // refers to either the old file or the complete new one.
  std::filesystem::rename(temp.path, program, renamed);
  if (renamed) return std::unexpected(folder_error(folder, renamed.value()));
  // The temporary name is gone after the rename, so the destructor has nothing left to remove.
  temp.path.clear();
  sync_folder(folder);
  return {};
}

}  // namespace ostrel
