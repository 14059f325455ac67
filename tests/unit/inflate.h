// zlib's inflater on a raw deflate stream (window bits -15): a reader that
// shares no code with the compressor, as a browser's "deflate-raw" is.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::test {

// The inflated bytes, or nothing when the stream is broken, does not end, or
// has bytes past its end. `limit`: the most it may inflate to.
inline std::optional<std::vector<uint8_t>> inflate_raw(std::span<const uint8_t> stream, size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out(limit + 1);
  z.next_in = const_cast<uint8_t*>(stream.data()), z.avail_in = uInt(stream.size());
  z.next_out = out.data(), z.avail_out = uInt(out.size());
  const int r = inflate(&z, Z_FINISH);
  const bool whole = r == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace ostrel::test
