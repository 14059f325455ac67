// Standard Base64 (RFC 4648 alphabet, "=" padding). Decoding is strict: the
// canonical padding is required and no other character, whitespace or line
// break is accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

std::string base64_encode(std::span<const uint8_t> bytes);
// Appends to out; lets callers build "data:…;base64," + payload in one buffer.
void base64_encode_append(std::string& out, std::span<const uint8_t> bytes);
// The error text describes the fault (position and kind), in plain words.
std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace ostrel
