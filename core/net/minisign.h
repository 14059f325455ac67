// Minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash),
// checked with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> key{};
};

// A public key as minisign writes it: the key file's text, that text in
// Base64 (the 152-character form), or the key line alone.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// Checks a signature file's text (or that text in Base64) against the data:
// the key id, the signature of the data and the trusted comment's signature.
// Answers the trusted comment, which the key vouches for with the data; the
// error says which check failed.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                 std::span<const uint8_t> data);

}  // namespace ostrel
