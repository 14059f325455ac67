// OpenCV's matrices for the OCR in huge pages. A full-HD call touches a few
// hundred megabytes of fresh weights and feature maps; in 4 KiB pages that
// is some 70,000 page faults, which cost more than detection itself here
// (notably under virtualisation). Large matrices are 2 MiB aligned and
// their whole 2 MiB pages advised for huge pages instead (allocate_large),
// as the rest of the program does with its frames: some 28,000 faults.
//
// A net builds all its feature maps afresh whenever the input's shape
// changes, so every recognised line would map, zero and unmap them again
// (the program returns blocks of a megabyte and more to the system when
// freed). While a call runs, freed large blocks are kept for the next
// matrix instead, up to a bound, and the last call to end lets them go.
#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

#include "core/common/memory.h"
#include "core/ocr/cv.h"

namespace ostrel {
namespace {

constexpr size_t kKeptMinimum = size_t{1} << 20;  // smaller blocks come from the heap anyway
constexpr size_t kKeptTotal = size_t{64} << 20;   // the most kept at once: the peak grows by no more

struct Kept {
  void* data;
  uint64_t age;  // when it was freed
};

// Large blocks freed while a call runs, by size.
struct KeptBlocks {
  std::mutex mutex;
  std::multimap<size_t, Kept> blocks;
  size_t bytes = 0;
  uint64_t clock = 0;
  int calls = 0;
};

KeptBlocks& kept() {
  static auto* k = new KeptBlocks;  // never destroyed: OpenCV may free matrices while the program exits
  return *k;
}

// A kept block of at least size bytes and not much more, else a fresh one;
// its size in *capacity.
void* take_block(size_t size, size_t* capacity) {
  if (size >= kKeptMinimum) {
    KeptBlocks& k = kept();
    std::lock_guard lock(k.mutex);
    auto it = k.blocks.lower_bound(size);
    if (it != k.blocks.end() && it->first <= size + size / 2) {
      void* p = it->second.data;
      *capacity = it->first;
      k.bytes -= it->first;
      k.blocks.erase(it);
      return p;
    }
  }
  *capacity = size;
  return allocate_large(size);
}

void give_back(void* data, size_t capacity) {
  std::vector<void*> spill;
  if (capacity >= kKeptMinimum) {
    KeptBlocks& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.calls > 0 && capacity <= kKeptTotal) {
      k.blocks.emplace(capacity, Kept{data, ++k.clock});
      k.bytes += capacity;
      // The oldest go first: the sizes in use now are those freed last.
      while (k.bytes > kKeptTotal) {
        auto oldest = std::min_element(k.blocks.begin(), k.blocks.end(),
                                       [](const auto& a, const auto& b) { return a.second.age < b.second.age; });
        spill.push_back(oldest->second.data);
        k.bytes -= oldest->first;
        k.blocks.erase(oldest);
      }
      data = nullptr;
    }
  }
  if (data) release_large(data);
  for (void* p : spill) release_large(p);
}

// OpenCV's standard allocator (continuous rows, steps as asked), with the
// memory from take_block.
class LargePageAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= size_t(sizes[i]);
    }
    size_t capacity = total;
    uchar* data = static_cast<uchar*>(data0 ? data0 : take_block(total, &capacity));
    if (!data) CV_Error(cv::Error::StsNoMem, "out of memory");
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    u->userdata = reinterpret_cast<void*>(capacity);  // the block's size, for give_back
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) give_back(u->origdata, reinterpret_cast<size_t>(u->userdata));
    delete u;
  }
};

}  // namespace

void use_large_page_allocator() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: OpenCV may free matrices while the program exits.
    static auto* allocator = new LargePageAllocator;
    cv::Mat::setDefaultAllocator(allocator);
  });
}

KeepFreedBlocks::KeepFreedBlocks() {
  std::lock_guard lock(kept().mutex);
  ++kept().calls;
}

KeepFreedBlocks::~KeepFreedBlocks() {
  std::multimap<size_t, Kept> blocks;
  {
    std::lock_guard lock(kept().mutex);
    if (--kept().calls > 0) return;
    blocks.swap(kept().blocks);
    kept().bytes = 0;
  }
  for (auto& [capacity, block] : blocks) release_large(block.data);
}

}  // namespace ostrel
