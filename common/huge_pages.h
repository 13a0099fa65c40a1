// Large buffers that are filled once and soon thrown away (a screen's pixels, their PNG rows) cost
// more in page faults than in the work done on them: one fault per 4 KiB page, each expensive
// under virtualisation. Placed on huge-page boundaries and backed by huge pages where the system
// offers them, that becomes a handful of faults.
#pragma once

#include <cstddef>
#include <new>

namespace common {

// Memory for `bytes` bytes; buffers of a few megabytes and more are aligned to huge pages and
// asked to be backed by them (a hint: nothing changes where the system does not offer them).
// Null when there is no memory. Freed with freeLarge.
void* allocateLarge(size_t bytes);
void freeLarge(void* p) noexcept;

// An allocator for containers that may grow large, such as an image's pixels.
template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    void* p = n <= static_cast<size_t>(-1) / sizeof(T) ? allocateLarge(n * sizeof(T)) : nullptr;
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { freeLarge(p); }
  friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }
};

}  // namespace common
