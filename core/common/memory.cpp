#include "core/common/memory.h"

#include <algorithm>
#include <cstdint>

#include "core/desktop/system.h"

namespace ostrel {

void prefer_huge_pages(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (start + size) & ~(kHuge - 1);
  if (end > begin) advise_huge_pages(reinterpret_cast<void*>(begin), end - begin);
}

void* allocate_large(size_t size) {
  // Starting on a 2 MiB boundary, the hint covers every whole huge page of
  // the buffer; the part past the last one stays in small pages, so no
  // huge page holds memory nothing uses.
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t align = size >= 2 * kHuge ? kHuge : 64;
  void* p = allocate_aligned(align, std::max<size_t>(1, (size + align - 1) / align) * align);
  if (p) prefer_huge_pages(p, size);
  return p;
}

void release_large(void* data) { release_aligned(data); }

std::vector<uint8_t> pixel_buffer(size_t size) {
  std::vector<uint8_t> v;
  v.reserve(size);
  prefer_huge_pages(v.data(), size);
  v.resize(size);
  return v;
}

}  // namespace ostrel
