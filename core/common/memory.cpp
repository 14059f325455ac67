#include "core/common/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace ostrel {

void prefer_huge_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (start + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data, (void)size;
#endif
}

void* allocate_large(size_t size) {
  constexpr size_t kHuge = size_t{2} << 20;
  if (size < kHuge) return std::aligned_alloc(64, (size + 63) / 64 * 64);
  const size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace ostrel
