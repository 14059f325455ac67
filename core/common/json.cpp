/*
 * Turns outside text into JSON values and reads string escapes in loose text. parse_json scans the
 * bytes for NULs and excess nesting before the recursive library sees them, and turns the
 * library's exceptions into error strings; parse_json_object and text_member build on its result.
 * json_unescaped works on its own, without parsing, so it also takes text that is not valid JSON.
 */
#include "core/common/json.h"

#include <cstdint>
#include <optional>

#include "core/common/text.h"

namespace ostrel {

std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text) {
  // One pass over the bytes: brackets outside strings give the depth. A NUL
  // would end the text for readers in C, whatever follows it.
  size_t depth = 0;
  // escaped covers just the one character after a backslash, so a quote written as \" does not end
  // the string and brackets inside strings are not counted.
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (c == '\0') return std::unexpected("JSON: matnda NUL bayt bor");
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth 64 passes; the 65th open bracket fails.
      if (++depth > kMaxJsonDepth) {
        return std::unexpected("JSON: " + std::to_string(kMaxJsonDepth) + " darajadan chuqur ichma-ich");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::exception& e) {
    // The reader's own words: where and what, with as much of the text as it
    // read of a long token, which is cut.
    return std::unexpected(clip_text(e.what(), 200));
  }
}

namespace {

std::optional<uint32_t> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + uint32_t(d);
  }
  return v;
}

// Example: U+00E9 takes the two-byte branch and gives C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string json_unescaped(std::string_view text) {
  static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is copied.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // kFrom and kTo are matched by index. Skipping the escaped character keeps the second
    // backslash of a pair from starting another escape.
    if (size_t k = kFrom.find(text[i + 1]); k != std::string_view::npos) {
      out += kTo[k];
      ++i;
      continue;
    }
    auto cp = text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
    // Only the backslash is copied here; the characters after it follow as plain text in later
    // rounds.
    if (!cp) {
      out += text[i];
      continue;
    }
    size_t used = 6;
    if (*cp >= 0xD800 && *cp <= 0xDBFF && text.substr(i + 6, 2) == "\\u") {
      if (auto low = hex4(text, i + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        used = 12;
      }
    }
    if (*cp >= 0xD800 && *cp <= 0xDFFF) cp = 0xFFFD;  // a lone half of a pair
    append_utf8(out, *cp);
    i += used - 1;
  }
  return out;
}

std::expected<nlohmann::ordered_json, std::string> parse_json_object(std::string_view text) {
  auto j = parse_json(text);
  // A parse error skips this test and is returned unchanged below.
  if (j && !j->is_object()) return std::unexpected(std::string("JSON obyekt emas"));
  return j;
}

std::expected<std::string, std::string> text_member(const nlohmann::ordered_json& object, const char* key,
                                                    bool required) {
  auto it = object.find(key);
  if (it == object.end() && !required) return std::string();
  if (it == object.end()) return std::unexpected(std::string("'") + key + "' maydoni yo'q");
  // A null member is present but not text, so it fails even when the member is optional.
  if (!it->is_string()) return std::unexpected(std::string("'") + key + "' maydoni matn emas");
  return it->get<std::string>();
}

}  // namespace ostrel
