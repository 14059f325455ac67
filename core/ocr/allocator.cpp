// OpenCV's matrices for the OCR in huge pages. A full-HD call touches a few
// hundred megabytes of fresh weights and feature maps; in 4 KiB pages that
// is some 70,000 page faults, which cost more than detection itself here
// (notably under virtualisation). Large matrices are 2 MiB aligned and
// their whole 2 MiB pages advised for huge pages instead (allocate_large),
// as the rest of the program does with its frames: some 28,000 faults.
#include <mutex>

#include "core/common/memory.h"
#include "core/ocr/cv.h"

namespace ostrel {
namespace {

// OpenCV's standard allocator (continuous rows, steps as asked), with the
// memory from allocate_large.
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
    uchar* data = static_cast<uchar*>(data0 ? data0 : allocate_large(total));
    if (!data) CV_Error(cv::Error::StsNoMem, "out of memory");
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) release_large(u->origdata);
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

}  // namespace ostrel
