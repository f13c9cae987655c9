// Large working buffers kept for the whole process. Picture work touches a few hundred kilobytes
// to megabytes per load, and on the virtual machines this runs on every first touch of a fresh
// 4 KiB page costs as much as resampling a thousand pixels. So blocks of 64 KiB and more come
// from address space reserved once (on Linux, blocks of 2 MiB and more from a part advised for
// transparent huge pages: one fault per 2 MiB), and a freed block is kept for the next buffer of
// its size class instead of going back to the system: the second load touches no fresh memory.
#pragma once

#include <cstddef>
#include <memory>

namespace vantorel {

inline constexpr size_t kKeptBlockMin = 64 * 1024;

// A block of at least `bytes` bytes (>= kKeptBlockMin), aligned to 64 bytes; throws
// std::bad_alloc when there is no memory. Thread-safe.
void* TakeKeptBlock(size_t bytes);
// Gives a block from TakeKeptBlock(bytes) back for reuse.
void ReturnKeptBlock(void* block, size_t bytes) noexcept;

// An allocator for standard containers: large arrays from the kept blocks, small ones as usual.
template <class T>
struct KeptAllocator {
  using value_type = T;
  KeptAllocator() = default;
  template <class U>
  KeptAllocator(const KeptAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are
  T* allocate(size_t n) {
    if (n * sizeof(T) < kKeptBlockMin) return std::allocator<T>().allocate(n);
    return static_cast<T*>(TakeKeptBlock(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kKeptBlockMin) {
      std::allocator<T>().deallocate(p, n);
    } else {
      ReturnKeptBlock(p, n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const KeptAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vantorel
