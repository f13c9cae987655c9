#include "platform/KeptMemory.h"

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantorel {

namespace {

// Blocks are handed out in sizes of powers of two, so that a freed block fits the next buffer
// of about its size.
constexpr size_t kClasses = 64;
size_t SizeClass(size_t bytes) { return static_cast<size_t>(std::bit_width(bytes - 1)); }

constexpr size_t kAlign = 64;
#if defined(__linux__)
constexpr size_t kHugePage = size_t{2} << 20;
// Address space only: pages are backed when first touched.
constexpr size_t kRegionSize = sizeof(void*) >= 8 ? size_t{1} << 32 : size_t{64} << 20;
#endif

// Address space handed out from the front; pages are backed when first touched.
struct Region {
  uint8_t* next = nullptr;  // the part not handed out yet
  uint8_t* end = nullptr;
  bool reserved = false;

  // Reserves the region on first use, aligned to a huge page; `huge` advises it for transparent
  // huge pages.
  void Reserve(bool huge) {
    reserved = true;
#if defined(__linux__)
    void* base = mmap(nullptr, kRegionSize + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    const auto address = reinterpret_cast<uintptr_t>(base);
    next = reinterpret_cast<uint8_t*>((address + kHugePage - 1) / kHugePage * kHugePage);
    end = next + kRegionSize;
    // Advice only: without transparent huge pages the region works with small pages.
    if (huge) madvise(next, kRegionSize, MADV_HUGEPAGE);
#else
    (void)huge;
#endif
  }

  void* Take(size_t blockSize, bool huge) {
    if (!reserved) Reserve(huge);
    if (next == nullptr || static_cast<size_t>(end - next) < blockSize) return nullptr;
    void* block = next;
    next += blockSize;
    return block;
  }
};

struct Kept {
  std::mutex mutex;
  std::array<std::vector<void*>, kClasses> free;
  // Blocks of a huge page and more come from a region advised for huge pages, and are aligned to
  // them since their sizes are powers of two. Smaller blocks come from a region of small pages:
  // a huge page's first touch clears all of its 2 MiB, which costs more than the few small
  // pages a preview-sized buffer touches.
  Region small;
  Region large;
};

Kept& TheKept() {
  static Kept* kept = new Kept;  // never destroyed: blocks may be returned during exit
  return *kept;
}

}  // namespace

void* TakeKeptBlock(size_t bytes) {
  const size_t sizeClass = SizeClass(bytes);
  if (sizeClass >= kClasses) throw std::bad_alloc();
  const size_t blockSize = size_t{1} << sizeClass;
  Kept& kept = TheKept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<void*>& free = kept.free[sizeClass];
    if (!free.empty()) {
      void* block = free.back();
      free.pop_back();
      return block;
    }
#if defined(__linux__)
    const bool huge = blockSize >= kHugePage;
    if (void* block = (huge ? kept.large : kept.small).Take(blockSize, huge)) return block;
#endif
  }
  return ::operator new (blockSize, std::align_val_t{kAlign});
}

void ReturnKeptBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  try {
    kept.free[SizeClass(bytes)].push_back(block);
  } catch (...) {
    // No room to note it: the block stays unused, which is safe.
  }
}

}  // namespace vantorel
