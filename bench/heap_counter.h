#pragma once
// Counting replacements of the global allocation functions, for benchmarks
// that check that a steady state allocates nothing from the heap. Include it
// in one source file of a benchmark program only (every bench/*.cpp is a
// program of its own). Kept out of line, so the compiler does not pair their
// malloc and free with the call sites' new and delete.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_heap {
inline std::atomic<int64_t> allocations{0};
}  // namespace bench_heap

// Allocations through the global operator new so far.
inline int64_t HeapAllocationCount() { return bench_heap::allocations.load(std::memory_order_relaxed); }

__attribute__((noinline)) void* operator new(size_t size) {
  bench_heap::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, size_t) noexcept { std::free(block); }
// Every other plain form too, each as malloc and free: a sanitizer's
// runtime supplies the forms a program leaves out with its own heap, and a
// block from its nothrow or array new then reached the free above.
__attribute__((noinline)) void* operator new(size_t size, const std::nothrow_t&) noexcept {
  bench_heap::allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size != 0 ? size : 1);
}
__attribute__((noinline)) void* operator new[](size_t size) { return operator new(size); }
__attribute__((noinline)) void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
__attribute__((noinline)) void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete[](void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete[](void* block, size_t) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
