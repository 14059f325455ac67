// DOM KeyboardEvent.code names (as the accelerator parser gives them) as
// keysyms, which X11 and xkbcommon (so Wayland compositors) share.
#include <gdk/gdkkeysyms.h>

#include <cstdlib>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

// One exact code name and its keysym, for names that follow no numeric pattern.
struct CodeSym {
  const char* code;
  unsigned long sym;
};

// DOM KeyboardEvent.code names (as the accelerator parser gives them) that
// are not letters, digits or function keys.
constexpr CodeSym kNamed[] = {
    {"Backquote", GDK_KEY_grave},
    {"Backslash", GDK_KEY_backslash},
    {"BracketLeft", GDK_KEY_bracketleft},
    {"BracketRight", GDK_KEY_bracketright},
    {"Comma", GDK_KEY_comma},
    {"Equal", GDK_KEY_equal},
    {"Minus", GDK_KEY_minus},
    {"Period", GDK_KEY_period},
    {"Quote", GDK_KEY_apostrophe},
    {"Semicolon", GDK_KEY_semicolon},
    {"Slash", GDK_KEY_slash},
    {"Backspace", GDK_KEY_BackSpace},
    {"CapsLock", GDK_KEY_Caps_Lock},
    {"Enter", GDK_KEY_Return},
    {"Space", GDK_KEY_space},
    {"Tab", GDK_KEY_Tab},
    {"Delete", GDK_KEY_Delete},
    {"End", GDK_KEY_End},
    {"Home", GDK_KEY_Home},
    {"Insert", GDK_KEY_Insert},
    {"PageDown", GDK_KEY_Next},
    {"PageUp", GDK_KEY_Prior},
    {"PrintScreen", GDK_KEY_Print},
    {"ScrollLock", GDK_KEY_Scroll_Lock},
    {"Pause", GDK_KEY_Pause},
    {"Escape", GDK_KEY_Escape},
    {"ArrowUp", GDK_KEY_Up},
    {"ArrowDown", GDK_KEY_Down},
    {"ArrowLeft", GDK_KEY_Left},
    {"ArrowRight", GDK_KEY_Right},
    {"NumLock", GDK_KEY_Num_Lock},
    {"NumpadAdd", GDK_KEY_KP_Add},
    {"NumpadDecimal", GDK_KEY_KP_Decimal},
    {"NumpadDivide", GDK_KEY_KP_Divide},
    {"NumpadEnter", GDK_KEY_KP_Enter},
    {"NumpadEqual", GDK_KEY_KP_Equal},
    {"NumpadMultiply", GDK_KEY_KP_Multiply},
    {"NumpadSubtract", GDK_KEY_KP_Subtract},
    {"AudioVolumeUp", GDK_KEY_AudioRaiseVolume},
    {"AudioVolumeDown", GDK_KEY_AudioLowerVolume},
    {"AudioVolumeMute", GDK_KEY_AudioMute},
    {"MediaPlay", GDK_KEY_AudioPlay},
    {"MediaPause", GDK_KEY_AudioPause},
    {"MediaPlayPause", GDK_KEY_AudioPlay},
    {"MediaStop", GDK_KEY_AudioStop},
    {"MediaTrackNext", GDK_KEY_AudioNext},
    {"MediaTrackPrevious", GDK_KEY_AudioPrev},
    {"MediaTrackPrev", GDK_KEY_AudioPrev},
};

}  // namespace

// Tries the computed patterns first, then the table. Names are case-sensitive and must match
// whole: the length checks keep "NumpadAdd" out of the numpad digits, and the range checks let
// "Home" fall through to the table.
unsigned long keysym_for_code(const std::string& code) {
  // Letter keysyms are consecutive, so KeyC is GDK_KEY_a + 2, which is c. The lower-case,
  // unshifted keysym is returned; Shift is not expressed here.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return GDK_KEY_a + (code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return GDK_KEY_0 + (code[5] - '0');
  // Numpad digits have keysyms of their own: Numpad5 gives GDK_KEY_KP_0 + 5, not the keysym of
  // Digit5.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return GDK_KEY_KP_0 + (code[6] - '0');
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    // atoi stops at the first non-digit and skips leading zeros, so the number is written back and
    // compared. F12 gives 12 and GDK_KEY_F1 + 11; "F05" gives 5, but "5" is not "05", so it is
    // refused, as is "F1x". F25 is out of range.
    int n = std::atoi(code.c_str() + 1);
    if (n >= 1 && n <= 24 && std::to_string(n) == code.substr(1)) return GDK_KEY_F1 + (n - 1);
  }
  // A linear scan that returns the first match. Two names may share a keysym, as MediaPlay and
  // MediaPlayPause do, so the table cannot be reversed to a unique name.
  for (auto& e : kNamed)
    if (code == e.code) return e.sym;
  // 0 is X11's NoSymbol, so it cannot be confused with a real key; callers must test for it.
  return 0;
}

}  // namespace ostrel
