#include "core/common/base64.h"

#include "core/common/memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace ostrel {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The wide tables below store multi-byte values straight to memory.
static_assert(std::endian::native == std::endian::little);

// Two output characters per 12 input bits, in memory order, so one 16-bit
// store writes both.
constexpr std::array<uint16_t, 4096> make_encode_table() {
  std::array<uint16_t, 4096> t{};
  for (unsigned i = 0; i < 4096; ++i)
    t[i] = uint16_t(static_cast<uint8_t>(kAlphabet[i >> 6]) |
                    static_cast<uint8_t>(kAlphabet[i & 63]) << 8);
  return t;
}
constexpr auto kEncode = make_encode_table();

constexpr std::array<int8_t, 256> make_sextets() {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return t;
}
constexpr auto kSextet = make_sextets();

// One table per character position of a 4-character group. Each entry holds
// that character's bits already placed in the 3 output bytes (little-endian
// uint32, byte 0 first), so a group decodes to the OR of four lookups. A
// character outside the alphabet sets bit 24, which no valid entry touches.
constexpr uint32_t kBad = 1u << 24;

constexpr std::array<std::array<uint32_t, 256>, 4> make_decode_tables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (unsigned c = 0; c < 256; ++c) {
    const int v = kSextet[c];
    if (v < 0) {
      for (auto& table : t) table[c] = kBad;
      continue;
    }
    const auto u = static_cast<uint32_t>(v);
    // Bytes: b0 = s0<<2 | s1>>4, b1 = (s1&15)<<4 | s2>>2, b2 = (s2&3)<<6 | s3.
    t[0][c] = u << 2;
    t[1][c] = (u >> 4) | ((u & 15) << 12);
    t[2][c] = ((u >> 2) << 8) | ((u & 3) << 22);
    t[3][c] = u << 16;
  }
  return t;
}
constexpr auto kDecode = make_decode_tables();

inline uint32_t decode_group(const unsigned char* p) {
  return kDecode[0][p[0]] | kDecode[1][p[1]] | kDecode[2][p[2]] | kDecode[3][p[3]];
}

inline void store_bytes(uint8_t* out, uint32_t v) { std::memcpy(out, &v, 4); }

std::string error_at(const char* what, size_t offset) {
  return std::string("invalid Base64: ") + what + " at offset " + std::to_string(offset);
}

// The first character that is not in the alphabet, "=" included; npos if none.
size_t first_foreign(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (kSextet[static_cast<unsigned char>(text[i])] < 0) return i;
  return std::string_view::npos;
}

// Explains why the groups starting at `from` failed to decode.
std::string describe_fault(std::string_view text, size_t from) {
  const size_t at = first_foreign(text, from);
  if (at == std::string_view::npos) return "invalid Base64: bad padding";
  if (text[at] == '=') return error_at("bad padding", at);
  return error_at("unexpected character", at);
}

}  // namespace

void base64_encode_append(std::string& out, std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  const size_t old = out.size();
  const size_t added = (n + 2) / 3 * 4;
  out.resize_and_overwrite(old + added, [&](char* buf, size_t) {
    const uint8_t* in = bytes.data();
    char* o = buf + old;
    prefer_huge_pages(o, added);
    size_t i = 0;
    // 6 input bytes -> 8 characters, reading 8 bytes at a time.
    for (; i + 8 <= n; i += 6, o += 8) {
      uint64_t x;
      std::memcpy(&x, in + i, 8);
      x = std::byteswap(x);
      const uint64_t w = uint64_t(kEncode[(x >> 52) & 0xfff]) |
                         uint64_t(kEncode[(x >> 40) & 0xfff]) << 16 |
                         uint64_t(kEncode[(x >> 28) & 0xfff]) << 32 |
                         uint64_t(kEncode[(x >> 16) & 0xfff]) << 48;
      std::memcpy(o, &w, 8);
    }
    for (; i + 3 <= n; i += 3, o += 4) {
      const uint32_t x = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
      const uint16_t a = kEncode[x >> 12], b = kEncode[x & 0xfff];
      std::memcpy(o, &a, 2);
      std::memcpy(o + 2, &b, 2);
    }
    if (const size_t rest = n - i; rest > 0) {
      const uint32_t x = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
      o[0] = kAlphabet[x >> 18];
      o[1] = kAlphabet[(x >> 12) & 63];
      o[2] = rest == 2 ? kAlphabet[(x >> 6) & 63] : '=';
      o[3] = '=';
    }
    // Not the second argument: libstdc++ 12 passes the grown capacity there.
    return old + added;
  });
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  base64_encode_append(out, bytes);
  return out;
}

std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return std::vector<uint8_t>{};
  if (n % 4 != 0) {
    // A stray character (a line break, a prefix) is the likelier cause.
    if (const size_t at = first_foreign(text, 0); at != std::string_view::npos &&
                                                  text[at] != '=')
      return std::unexpected(error_at("unexpected character", at));
    return std::unexpected(std::string("invalid Base64: length is not a multiple of 4"));
  }

  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t groups = n / 4 - 1;  // all but the last, which may hold padding
  // Each group stores 4 bytes of which 3 are kept; the slack takes the 4th.
  std::vector<uint8_t> out;
  out.reserve(groups * 3 + 4);
  prefer_huge_pages(out.data(), groups * 3 + 4);
  out.resize(groups * 3 + 4);
  uint8_t* o = out.data();

  size_t g = 0;
  constexpr size_t kBlock = 64;  // groups checked for bad characters at once
  while (g < groups) {
    const size_t end = std::min(groups, g + kBlock);
    uint32_t bad = 0;
    size_t k = g;
    for (; k + 2 <= end; k += 2) {
      const uint32_t a = decode_group(in + 4 * k);
      const uint32_t b = decode_group(in + 4 * k + 4);
      store_bytes(o + 3 * k, a);
      store_bytes(o + 3 * k + 3, b);
      bad |= a | b;
    }
    if (k < end) {
      const uint32_t a = decode_group(in + 4 * k);
      store_bytes(o + 3 * k, a);
      bad |= a;
    }
    if (bad & kBad) return std::unexpected(describe_fault(text, 4 * g));
    g = end;
  }

  // The last group: "abcd", "abc=" or "ab==", with no bits past the data.
  const unsigned char* p = in + 4 * groups;
  const size_t last = 4 * groups;
  size_t keep = 3;
  unsigned char q[4] = {p[0], p[1], p[2], p[3]};
  if (p[3] == '=') {
    keep = p[2] == '=' ? 1 : 2;
    q[3] = 'A';
    if (keep == 1) q[2] = 'A';
  }
  const uint32_t v = decode_group(q);
  // Padding in the last places was swapped for 'A', so a fault here is the
  // group's first foreign character as written.
  if (v & kBad) return std::unexpected(describe_fault(text, last));
  const bool stray_bits = (keep == 1 && (kSextet[p[1]] & 15) != 0) ||
                          (keep == 2 && (kSextet[p[2]] & 3) != 0);
  if (stray_bits)
    return std::unexpected(error_at("bad padding (non-zero trailing bits)", last + keep));
  store_bytes(o + 3 * groups, v);
  out.resize(groups * 3 + keep);
  return out;
}

}  // namespace ostrel
