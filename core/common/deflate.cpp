/*
 * Compresses a buffer into one raw deflate stream. Input under 1 MiB is done in one piece;
 * anything larger is cut in half, the first half compressed on a helper thread and made joinable,
 * the second on the calling thread, and the two streams are concatenated. An empty vector from
 * compress_part means failure and becomes nullopt.
 */
#include "core/common/deflate.h"

#include <libdeflate.h>

#include <thread>

namespace ostrel {

namespace png_deflate {
size_t make_joinable(uint8_t* data, size_t size, size_t capacity);
}

namespace {

constexpr int kLevel = 1;         // a frame crosses to the page once: speed over size
constexpr size_t kSlack = 32;     // what make_joinable reads past a stream
constexpr size_t kSplitAt = 1 << 20;  // below this one thread is quicker

std::vector<uint8_t> compress_part(std::span<const uint8_t> in, bool joinable) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
  if (!c) return {};
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, in.size()) + kSlack);
  // The compressor is not told of the last kSlack bytes, so make_joinable can read past the stream
  // inside the buffer.
  size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size() - kSlack);
  libdeflate_free_compressor(c);
  if (n && joinable) n = png_deflate::make_joinable(out.data(), n, out.size());
  out.resize(n);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> deflate_raw(std::span<const uint8_t> in) {
  if (in.size() < kSplitAt) {
    auto whole = compress_part(in, false);
    if (whole.empty()) return std::nullopt;
    return whole;
  }
  const size_t half = in.size() / 2;
  std::vector<uint8_t> first;
  std::thread helper([&] { first = compress_part(in.first(half), true); });
  auto second = compress_part(in.subspan(half), false);
  // The helper writes first, so it may be read only after this join.
  helper.join();
  if (first.empty() || second.empty()) return std::nullopt;
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace ostrel
