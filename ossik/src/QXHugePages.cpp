/*
 * Shrinks a block to the whole 2 MiB pages inside it and advises the kernel about those.
 */
#include "QXHugePages.h"

#include <sys/mman.h>

#include <cstdint>

void qx_ask_for_huge_pages(void* data, size_t size) {
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  // A block from 1 MiB to 3 MiB gives 2 MiB for both ends, so nothing is asked.
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
