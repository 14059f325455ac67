/*
 * Deflates input cut into pieces on up to two threads, the caller's and one helper. Both run the
 * same loop, taking piece numbers from a shared counter until none are left or one fails.
 * deflate_raw uses this to halve large input and appends the two streams in order.
 */
#include "core/image/deflate.h"

#include <libdeflate.h>

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace ostrel {

namespace {

constexpr int kLevel = 1;             // a frame crosses to the page once: speed over size
constexpr size_t kSplitAt = 1 << 20;  // below this one thread is quicker

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

// keep may run on either thread and in either order of pieces, and its stream lies in a buffer the
// next piece overwrites, so it must copy what it needs. The callbacks may throw only
// std::bad_alloc: anything else escaping the helper ends the program.
bool compress_joinable(size_t pieces, int level, size_t max_piece_bytes, const std::function<PieceInput()>& per_thread,
                       const std::function<void(size_t piece, std::span<const uint8_t> stream)>& keep) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false}, out_of_memory{false};
  auto work = [&] {
    try {
      std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(level));
      if (!c) throw std::bad_alloc();
      const size_t capacity = libdeflate_deflate_compress_bound(c.get(), max_piece_bytes) + png_deflate::kJoinSlack;
      std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);  // reused: fresh pages cost more than the copy
      const PieceInput input = per_thread();
      for (size_t i; !failed && (i = next++) < pieces;) {
        const std::span<const uint8_t> in = input(i);
        size_t n = libdeflate_deflate_compress(c.get(), in.data(), in.size(), out.get(),
                                               capacity - png_deflate::kJoinSlack);
        // The last piece is left as compressed, since nothing follows it.
        if (n && i + 1 < pieces) n = png_deflate::make_joinable(out.get(), n, capacity);
        if (n == 0) {
          failed = true;
          break;
        }
        keep(i, {out.get(), n});
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = failed = true;
    }
  };
  std::thread helper;
  if (pieces > 1) {
    try {
      helper = std::thread(work);
    } catch (const std::system_error&) {
      // No second thread: this one does it all.
    }
  }
  work();
  if (helper.joinable()) helper.join();
  // Rethrown only after the join, as the helper uses this frame's locals.
  if (out_of_memory) throw std::bad_alloc();
  return !failed;
}

std::optional<std::vector<uint8_t>> deflate_raw(std::span<const uint8_t> in) {
  const bool split = in.size() >= kSplitAt;
  const size_t cut = split ? in.size() / 2 : in.size();
  std::vector<uint8_t> first, second;
  try {
    // The second half is the longer one for an odd size: 1048577 bytes give 524288 and 524289, and
    // the buffers must fit the latter.
    const bool made = compress_joinable(
        split ? 2 : 1, kLevel, in.size() - (split ? cut : 0),
        [&]() -> PieceInput { return [&](size_t i) { return i == 0 ? in.first(cut) : in.subspan(cut); }; },
        [&](size_t i, std::span<const uint8_t> stream) { (i == 0 ? first : second).assign(stream.begin(), stream.end()); });
    if (!made) return std::nullopt;
    first.insert(first.end(), second.begin(), second.end());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return first;
}

}  // namespace ostrel
