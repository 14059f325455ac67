/*
 * Turns hotkey text into a modifier bit mask plus one canonical key code, or into an error text.
 * The parser splits at "+", upper-cases each piece and asks modifier_of first and key_code second;
 * key_code searches a fixed alias table before it tries the patterns for letters, digits, numpad
 * digits and function keys. Both lookups expect upper-case input and report no match as an empty
 * value (0 or ""), which the parser tests directly. Nothing here keeps mutable state between
 * calls.
 */
#include "platform/accelerator.h"

#include <array>
#include <string>
#include <utility>

#include "core/common/text.h"

namespace ostrel {
namespace {

// Changes ASCII letters only; other bytes, such as those of UTF-8 sequences, pass through as they
// are, and the locale has no influence.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return out;
}

struct Name { std::string_view name; std::string_view code; };

// Named keys and their aliases, upper case, to their key codes.
constexpr std::array kNamedKeys = {
    Name{"`", "Backquote"}, Name{"\\", "Backslash"}, Name{"[", "BracketLeft"},
    Name{"]", "BracketRight"}, Name{",", "Comma"}, Name{"=", "Equal"}, Name{"'", "Quote"},
    Name{"-", "Minus"}, Name{".", "Period"}, Name{"/", "Slash"}, Name{";", "Semicolon"},
    Name{"BACKQUOTE", "Backquote"}, Name{"BACKSLASH", "Backslash"},
    Name{"BRACKETLEFT", "BracketLeft"}, Name{"BRACKETRIGHT", "BracketRight"},
    Name{"COMMA", "Comma"}, Name{"EQUAL", "Equal"}, Name{"MINUS", "Minus"},
    Name{"PERIOD", "Period"}, Name{"QUOTE", "Quote"}, Name{"SEMICOLON", "Semicolon"},
    Name{"SLASH", "Slash"}, Name{"BACKSPACE", "Backspace"}, Name{"CAPSLOCK", "CapsLock"},
    Name{"ENTER", "Enter"}, Name{"SPACE", "Space"}, Name{"TAB", "Tab"},
    Name{"DELETE", "Delete"}, Name{"END", "End"}, Name{"HOME", "Home"},
    Name{"INSERT", "Insert"}, Name{"PAGEDOWN", "PageDown"}, Name{"PAGEUP", "PageUp"},
    Name{"PRINTSCREEN", "PrintScreen"}, Name{"SCROLLLOCK", "ScrollLock"},
    Name{"PAUSE", "Pause"}, Name{"PAUSEBREAK", "Pause"}, Name{"ESCAPE", "Escape"},
    Name{"ESC", "Escape"}, Name{"ARROWUP", "ArrowUp"}, Name{"UP", "ArrowUp"},
    Name{"ARROWDOWN", "ArrowDown"}, Name{"DOWN", "ArrowDown"},
    Name{"ARROWLEFT", "ArrowLeft"}, Name{"LEFT", "ArrowLeft"},
    Name{"ARROWRIGHT", "ArrowRight"}, Name{"RIGHT", "ArrowRight"},
    Name{"NUMLOCK", "NumLock"}, Name{"NUMPADADD", "NumpadAdd"}, Name{"NUMADD", "NumpadAdd"},
    Name{"NUMPADPLUS", "NumpadAdd"}, Name{"NUMPLUS", "NumpadAdd"},
    Name{"NUMPADDECIMAL", "NumpadDecimal"}, Name{"NUMDECIMAL", "NumpadDecimal"},
    Name{"NUMPADDIVIDE", "NumpadDivide"}, Name{"NUMDIVIDE", "NumpadDivide"},
    Name{"NUMPADENTER", "NumpadEnter"}, Name{"NUMENTER", "NumpadEnter"},
    Name{"NUMPADEQUAL", "NumpadEqual"}, Name{"NUMEQUAL", "NumpadEqual"},
    Name{"NUMPADMULTIPLY", "NumpadMultiply"}, Name{"NUMMULTIPLY", "NumpadMultiply"},
    Name{"NUMPADSUBTRACT", "NumpadSubtract"}, Name{"NUMSUBTRACT", "NumpadSubtract"},
    Name{"AUDIOVOLUMEUP", "AudioVolumeUp"}, Name{"VOLUMEUP", "AudioVolumeUp"},
    Name{"AUDIOVOLUMEDOWN", "AudioVolumeDown"}, Name{"VOLUMEDOWN", "AudioVolumeDown"},
    Name{"AUDIOVOLUMEMUTE", "AudioVolumeMute"}, Name{"VOLUMEMUTE", "AudioVolumeMute"},
    Name{"MEDIAPLAY", "MediaPlay"}, Name{"MEDIAPAUSE", "MediaPause"},
    Name{"MEDIAPLAYPAUSE", "MediaPlayPause"}, Name{"MEDIASTOP", "MediaStop"},
    Name{"MEDIATRACKNEXT", "MediaTrackNext"}, Name{"MEDIATRACKPREV", "MediaTrackPrevious"},
    Name{"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
};

// Accepts one or two decimal digits without a leading zero: "0" and "24" parse, "" and "07" do
// not. The two-digit cap also rules out overflow. value may already be overwritten when the result
// is false, so use it only after true.
bool in_range(std::string_view digits, int lo, int hi, int& value) {
  if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= lo && value <= hi;
}

// The key code of an (upper-cased) key name, or "" when it is not one.
std::string key_code(const std::string& n) {
  for (const auto& k : kNamedKeys) {
    if (k.name == n) return std::string(k.code);
  }
  // rest is written only on a match and otherwise keeps what an earlier attempt left there, so
  // each use must stay behind the && of its own call.
  auto with_prefix = [&](std::string_view prefix, std::string& rest) {
    if (!n.starts_with(prefix)) return false;
    rest = n.substr(prefix.size());
    return true;
  };
  std::string rest;
  if (n.size() == 1 && n[0] >= 'A' && n[0] <= 'Z') return "Key" + n;
  if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') return "Digit" + n;
  if (with_prefix("KEY", rest) && rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') return "Key" + rest;
  int v = 0;
  if (with_prefix("DIGIT", rest) && in_range(rest, 0, 9, v)) return "Digit" + rest;
  // The longer prefix has to come first. "NUMPAD5" leaves "5" here; with "NUM" tried first it
  // would leave "PAD5" and fail. "NUM5" falls through to the second prefix and also gives
  // "Numpad5".
  if ((with_prefix("NUMPAD", rest) || with_prefix("NUM", rest)) && rest.size() == 1 && in_range(rest, 0, 9, v)) {
    return "Numpad" + rest;
  }
  // A bare "F" has already returned as "KeyF" above. "F13" passes, while "F0", "F01" and "F25" are
  // refused.
  if (with_prefix("F", rest) && in_range(rest, 1, 24, v)) return "F" + rest;
  return "";
}

// Each modifier flag is a nonzero bit, so 0 can stand for "not a modifier". The combined spellings
// such as CMDORCTRL mean Control here, whereas plain CMD means Super.
unsigned modifier_of(const std::string& n) {
  if (n == "ALT" || n == "OPTION") return kModAlt;
  if (n == "CTRL" || n == "CONTROL" || n == "CMDORCTRL" || n == "CMDORCONTROL" ||
      n == "COMMANDORCTRL" || n == "COMMANDORCONTROL") {
    return kModControl;
  }
  if (n == "SHIFT") return kModShift;
  if (n == "SUPER" || n == "CMD" || n == "COMMAND") return kModSuper;
  return 0;
}

std::string unrecognized(std::string_view piece) {
  return "couldn't recognize \"" + clip_text(piece) + "\" as a valid key";
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  // Modifier names are not consulted on this path, so "Shift" alone is reported as an unrecognized
  // key.
  if (text.find('+') == std::string_view::npos) {
    std::string code = key_code(upper(text));
    if (code.empty()) return std::unexpected(unrecognized(text));
    return Accelerator{0, code};
  }
  Accelerator acc;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // After a trailing "+", start equals the text's length; substr allows that and yields an empty
    // piece, refused next. "Ctrl++" fails the same way, so the plus key must be written by name,
    // as in "Ctrl+NumpadAdd".
    std::string_view piece = trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (piece.empty()) return std::unexpected("invalid hotkey format: empty piece in \"" + clip_text(text) + "\"");
    // Checked before any lookup, so the key must be the last piece: "A+Ctrl" fails as surely as
    // "A+B".
    if (!acc.code.empty()) {
      return std::unexpected("invalid hotkey format: \"" + clip_text(piece) + "\" after the key");
    }
    const std::string name = upper(piece);
    // Repeated modifiers merge in the mask. "Ctrl+Shift+A" collects 2 | 4 = 6 and then the code
    // "KeyA".
    if (unsigned mod = modifier_of(name)) {
      acc.modifiers |= mod;
    } else {
      acc.code = key_code(name);
      if (acc.code.empty()) return std::unexpected(unrecognized(piece));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached when each piece was a modifier, as in "Ctrl+Shift".
  if (acc.code.empty()) return std::unexpected("invalid hotkey format: \"" + clip_text(text) + "\" has no key");
  return acc;
}

}  // namespace ostrel
