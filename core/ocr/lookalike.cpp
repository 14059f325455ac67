#include "core/ocr/lookalike.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

// Hex strings (commit hashes, ids) are at least this long.
constexpr size_t kHexRun = 7;
constexpr size_t kHexDigits = 3;

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    const size_t n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 1;
    char32_t cp = n == 1 ? b : char32_t(b & (0x7F >> n));
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

bool digit(char32_t c) { return c >= '0' && c <= '9'; }
bool lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool greek(char32_t c) { return c >= 0x370 && c <= 0x3FF; }
// Latin, Greek, Cyrillic and the like; not punctuation or symbols.
bool letter(char32_t c) {
  return lower(c) || upper(c) || (c >= 0xC0 && c < 0x2000 && c != 0xD7 && c != 0xF7);
}
bool hex_letter(char32_t c) { return c >= 'a' && c <= 'f'; }
// What the model reads for 1 and 0 in a hex string.
bool hex_look_alike(char32_t c) { return c == 'l' || c == 'I' || c == 'o' || c == 'O'; }
char32_t as_digit(char32_t c) { return c == 'l' || c == 'I' ? '1' : '0'; }

// The neighbour on one side, an apostrophe inside a word skipped (O'zbek).
char32_t neighbour(const std::vector<char32_t>& t, size_t i, int side) {
  long j = long(i) + side;
  if (j >= 0 && size_t(j) < t.size() && t[size_t(j)] == '\'') j += side;
  return j >= 0 && size_t(j) < t.size() ? t[size_t(j)] : U' ';
}

// Two letters from i on (an apostrophe first skipped), not a hex prefix
// such as 0x.
bool starts_word(const std::vector<char32_t>& t, size_t i) {
  if (i < t.size() && t[i] == '\'') ++i;
  return i + 1 < t.size() && letter(t[i]) && letter(t[i + 1]) && t[i] != 'x' && t[i] != 'X';
}

// Runs of letters and digits of kHexRun or more that are hex apart from
// look-alikes of 1 and 0, with digits among the letters: the look-alikes
// become digits ("3f2alc9").
void settle_hex(std::vector<char32_t>& t) {
  for (size_t start = 0; start < t.size();) {
    size_t end = start;
    while (end < t.size() && (digit(t[end]) || letter(t[end]))) ++end;
    if (end == start) {
      ++start;
      continue;
    }
    size_t digits = 0, letters = 0, others = 0;
    bool letter_between_digits = false, seen_digit = false;
    size_t letters_since_digit = 0;
    for (size_t i = start; i < end; ++i) {
      if (digit(t[i])) {
        ++digits;
        if (seen_digit && letters_since_digit > 0) letter_between_digits = true;
        seen_digit = true;
        letters_since_digit = 0;
      } else {
        letters += hex_letter(t[i]);
        others += !hex_letter(t[i]) && !hex_look_alike(t[i]);
        ++letters_since_digit;
      }
    }
    if (end - start >= kHexRun && digits >= kHexDigits && letters > 0 && others == 0 && letter_between_digits) {
      for (size_t i = start; i < end; ++i) {
        if (hex_look_alike(t[i])) t[i] = as_digit(t[i]);
      }
    }
    start = end;
  }
}

}  // namespace

std::string settle_look_alikes(std::string_view text) {
  std::vector<char32_t> t = decode(text);
  settle_hex(t);
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t before = neighbour(t, i, -1), after = neighbour(t, i, +1);
    const char32_t c = t[i];
    if ((c == U'θ' || c == U'Θ') && !greek(before) && !greek(after)) {
      t[i] = '0';
    } else if (c == '0' && letter(before) && letter(after)) {
      t[i] = lower(before) && lower(after) ? 'o' : 'O';  // s0'm
    } else if (c == '0' && !letter(before) && !digit(before) && starts_word(t, i + 1)) {
      t[i] = 'O';  // a word's capital: 0strel, 0'zbekiston
    } else if ((c == 'O' || c == 'o' || c == 'l' || c == 'I') && digit(before) && digit(after)) {
      t[i] = as_digit(c);  // 2O26, 1l0
    }
  }
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : t) encode(cp, out);
  return out;
}

}  // namespace ostrel
