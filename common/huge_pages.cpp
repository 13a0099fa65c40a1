#include "common/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace common {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* allocateLarge(size_t bytes) {
  if (bytes < 2 * kHugePage) return std::malloc(bytes ? bytes : 1);
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void freeLarge(void* p) noexcept { std::free(p); }

}  // namespace common
