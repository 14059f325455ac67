/*
 * Checks, trims, repairs and clips UTF-8 held in plain byte strings. One validator decides what
 * counts as a character: trimming stops at the first sequence it rejects, while the repair step
 * swaps rejected bytes for U+FFFD. Path and clipped text both pass through that repair, so they
 * come out as valid UTF-8. Case handling touches ASCII only.
 */
#include "core/common/text.h"

#include <cstdint>

namespace ostrel {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, surrogates and values past U+10FFFF: C0 AF decodes to 0x2F, below the
  // two-byte minimum 0x80, so it returns 0.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Code point and length at s[i], for valid UTF-8 only.
uint32_t decode_at(std::string_view s, size_t i, size_t n) {
  const auto c = static_cast<uint8_t>(s[i]);
  if (n == 1) return c;
  // The shift leaves the lead byte's payload bits: for n = 3 the mask is 0x0F, so E3 80 80 gives
  // 0x3000.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = utf8_sequence_length(s, begin);
    if (n == 0 || !is_white_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;  // step back to the lead byte
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t n = utf8_sequence_length(s, start);
    // The sequence must end exactly at end; a space followed by a stray 0x80 has n = 1 but spans
    // 2, so trimming stops.
    if (n != end - start || !is_white_space(decode_at(s, start, n))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moving one byte only keeps what follows a broken sequence: E2 82 41 becomes two U+FFFD and
      // "A".
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) {
  // Where names are bytes, the bytes as they are, whatever they encode.
  const std::u8string u8 = p.u8string();
  return valid_utf8({reinterpret_cast<const char*>(u8.data()), u8.size()});
}

std::string clip_text(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return valid_utf8(s);
  // s is longer than max_bytes here, so s[end] is readable. With "aé" and a limit of 2, end drops
  // to 1, giving "a…"; the mark comes on top of the limit.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;  // not inside a character
  return valid_utf8(s.substr(0, end)) + "…";
}

std::string to_lower_ascii(std::string s) {
  for (auto& c : s) c = ascii_lower(c);
  return s;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace ostrel
