// Large buffers. A fresh buffer of many megabytes costs one page fault per
// 4 KiB on first write, which dominates fast passes over frames and data URLs
// (notably under virtualisation); asking for 2 MiB pages cuts the faults
// 512-fold. Elsewhere the hint is a no-op.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

void prefer_huge_pages(void* data, size_t size);

// At least size bytes, 64-byte aligned; large ones aligned to 2 MiB and
// hinted as above. Released with release_large.
void* allocate_large(size_t size);
void release_large(void* data);

// size zero bytes, hinted as above before the first write (a frame's pixels).
std::vector<uint8_t> pixel_buffer(size_t size);

}  // namespace ostrel
