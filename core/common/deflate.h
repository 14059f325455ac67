#pragma once
// Raw deflate (RFC 1951) of large buffers, fast rather than small: what the
// overlay page inflates with its own DecompressionStream.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

// One raw deflate stream; its halves are compressed on two threads and joined.
std::optional<std::vector<uint8_t>> deflate_raw(std::span<const uint8_t> in);

}  // namespace ostrel
