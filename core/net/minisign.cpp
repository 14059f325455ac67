/*
 * Turns minisign text into a key, and checks a signature's text against that key and the data.
 * Both entry points first pass their text through plain_text, then cut it into lines and decode
 * the Base64 ones into fixed layouts: two algorithm letters, eight id bytes, then the key or
 * signature. Verification stops at the first failed check, and the trusted comment is handed out
 * only after both signatures hold.
 */
#include "core/net/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/common/base64.h"

namespace ostrel {
namespace {

// The views point into text, which must outlive them. A final newline adds no empty line, but a
// blank line in between is kept: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The text itself when it looks like a minisign file, else its Base64 decoding.
std::string plain_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::string(text);
  return std::string(decoded->begin(), decoded->end());
}

// Walks from the last byte to the first, so bytes 01 02 03 04 05 06 07 08 print as
// "0807060504030201".
std::string hex_id(const std::array<uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = id.size(); i-- > 0;) {  // minisign shows the id as a little-endian number
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

// The static runs sodium_init once, even with several threads calling; its 1 for "already
// initialised" counts as ready, and a failure is remembered for the rest of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  const std::string plain = plain_text(text);
  std::string_view line = plain;
  if (line.starts_with("untrusted comment:")) {
    auto lines = lines_of(plain);
    if (lines.size() < 2) return std::unexpected(std::string("kalit satri yo'q"));
    line = lines[1];
  }
  auto bytes = base64_decode(line);
  if (!bytes) return std::unexpected("kalit Base64 emas: " + bytes.error());
  // 42 bytes are 2 letters + 8 of id + 32 of key; checking the size first keeps the indexing and
  // both copies below in bounds.
  if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("minisign Ed25519 ochiq kaliti emas"));
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, 8, key.id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                 std::span<const uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium ishga tushmadi"));
  const std::string plain = plain_text(signature);
  auto lines = lines_of(plain);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("imzo minisign ko'rinishida emas"));
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 letters + 8 of id + 64 of signature; the second signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected(std::string("imzo minisign ko'rinishida emas"));
  // "ED" signs the data's hash, "Ed" the data itself.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd'))
    return std::unexpected(std::string("imzo algoritmi tanilmadi"));
  std::array<uint8_t, 8> id;
  std::copy_n(sig->begin() + 2, 8, id.begin());
  // Compared before the signature so that a wrong key is reported with both ids, not as a damaged
  // file.
  if (id != key.id)
    return std::unexpected("imzo boshqa kalit bilan qo'yilgan (" + hex_id(id) + ", kutilgan " + hex_id(key.id) + ")");

  const uint8_t* signature_bytes = sig->data() + 10;
  int bad;
  if (prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash;
    // Unkeyed and at the full 64 bytes: another length would give a different hash and fail every
    // prehashed signature.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(signature_bytes, hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature_bytes, data.data(), data.size(), key.key.data());
  }
  if (bad) return std::unexpected(std::string("imzo faylga mos emas (fayl buzilgan yoki to'liq yuklanmagan)"));

  // The trusted comment is signed together with the signature.
  std::vector<uint8_t> signed_comment(signature_bytes, signature_bytes + 64);
  const std::string_view comment = lines[2].substr(kTrusted.size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  // The message is the 64 raw signature bytes, then the comment without its prefix or line ending:
  // a 20-byte comment makes 84 bytes.
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()))
    return std::unexpected(std::string("imzoning ishonchli izohi buzilgan"));
  return std::string(comment);
}

}  // namespace ostrel
