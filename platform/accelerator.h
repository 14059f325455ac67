// The hotkey text grammar ("Ctrl+Shift+A", "PrintScreen"): split at "+",
// a lone piece is a key name taken untrimmed, otherwise each piece is trimmed
// and matched without regard to case against the modifier and key names.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ostrel {

enum Modifier : unsigned {
  kModAlt = 1u << 0,
  kModControl = 1u << 1,
  kModShift = 1u << 2,
  kModSuper = 1u << 3,
};

// Canonical key codes, named as the DOM's KeyboardEvent.code names them
// ("KeyA", "Digit1", "PrintScreen", "NumpadAdd", "F13", "AudioVolumeUp"…).
struct Accelerator {
  unsigned modifiers = 0;
  std::string code;
};

// Failure texts: "couldn't recognize \"…\" as a valid key" for an unknown
// key name (the phrase the error classification looks for); a format
// failure ("empty piece…", "…without a key", "…after the key") otherwise.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace ostrel
