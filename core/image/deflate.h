#pragma once
// Raw deflate (RFC 1951) of large buffers, fast rather than small: what the
// overlay page inflates with its own DecompressionStream, and what a PNG's
// strips are compressed with.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

// One raw deflate stream; its halves are compressed on two threads and joined.
std::optional<std::vector<uint8_t>> deflate_raw(std::span<const uint8_t> in);

// One thread's way to the input of piece i; what it returns stays valid until
// its next call.
using PieceInput = std::function<std::span<const uint8_t>(size_t piece)>;
// Compresses `pieces` pieces of one raw deflate stream, none longer than
// max_piece_bytes, on this thread and one helper (when there is more than one
// piece and a thread starts). Each thread asks per_thread once for its
// input, then takes pieces in turn and hands keep each piece's stream (valid
// during the call). Every stream but the last is made joinable, so the
// streams in piece order are one stream. False when a stream could not be
// made or joined; out of memory throws std::bad_alloc here.
bool compress_joinable(size_t pieces, int level, size_t max_piece_bytes, const std::function<PieceInput()>& per_thread,
                       const std::function<void(size_t piece, std::span<const uint8_t> stream)>& keep);

namespace png_deflate {
// What make_joinable reads past a stream.
inline constexpr size_t kJoinSlack = 32;
// Turns a complete raw deflate stream in `data` (room for `capacity` >= size
// + kJoinSlack bytes) into one that another stream may follow. Returns the
// new size, or 0 when the stream is not one it can walk.
size_t make_joinable(uint8_t* data, size_t size, size_t capacity);
}  // namespace png_deflate

}  // namespace ostrel
