// The counting build's heap counter (see hushwell_runtime_heap.h). The linker sends the
// runtime's malloc, calloc, realloc and free here (--wrap); each forwards to the C library's
// own. operator new and delete are defined here on malloc and free, so that they are counted
// too, also where a sanitizer's runtime would otherwise provide them.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "hushwell_runtime_heap.h"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* pointer, std::size_t size);
void __real_free(void* pointer);
#if !defined(_WIN32)
void* __real_kiss_fftr_alloc(int length, int inverse, void* memory, std::size_t* memory_bytes);
#endif
}

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> releases{0};
std::atomic<std::int64_t> bytes_in_use{0};
std::atomic<std::int64_t> peak_bytes_in_use{0};

std::int64_t usable_size(void* pointer) {
#if defined(_WIN32)
  return static_cast<std::int64_t>(_msize(pointer));
#else
  return static_cast<std::int64_t>(malloc_usable_size(pointer));
#endif
}

void held(void* pointer) {
  if (pointer == nullptr) return;
  const std::int64_t now = bytes_in_use.fetch_add(usable_size(pointer)) + usable_size(pointer);
  std::int64_t peak = peak_bytes_in_use.load();
  while (now > peak && !peak_bytes_in_use.compare_exchange_weak(peak, now)) {
  }
}

void let_go(void* pointer) {
  if (pointer != nullptr) bytes_in_use.fetch_sub(usable_size(pointer));
}

}  // namespace

extern "C" {

// Every attempt counts, a failed one too: asking is what a real-time path must not do.
void* __wrap_malloc(std::size_t size) {
  allocations.fetch_add(1);
  void* pointer = __real_malloc(size);
  held(pointer);
  return pointer;
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1);
  void* pointer = __real_calloc(count, size);
  held(pointer);
  return pointer;
}

void* __wrap_realloc(void* pointer, std::size_t size) {
  allocations.fetch_add(1);
  const std::int64_t before = pointer != nullptr ? usable_size(pointer) : 0;
  void* moved = __real_realloc(pointer, size);
  // A failed realloc keeps the old block; realloc(p, 0) may free it and answer null.
  if (moved != nullptr || size == 0) bytes_in_use.fetch_sub(before);
  held(moved);
  return moved;
}

void __wrap_free(void* pointer) {
  if (pointer == nullptr) return;
  releases.fetch_add(1);
  let_go(pointer);
  __real_free(pointer);
}

#if !defined(_WIN32)
// Linux's kissfft is a shared library: its plan is one malloc made inside it, which the runtime
// releases with free (kiss_fftr_free is free), so the plan is counted where it is made.
void* __wrap_kiss_fftr_alloc(int length, int inverse, void* memory, std::size_t* memory_bytes) {
  void* plan = __real_kiss_fftr_alloc(length, inverse, memory, memory_bytes);
  if (memory == nullptr && memory_bytes == nullptr) {
    allocations.fetch_add(1);
    held(plan);
  }
  return plan;
}
#endif

void hushwell_runtime_heap_read(hushwell_runtime_heap_counts* counts) {
  if (counts == nullptr) return;
  counts->allocations = allocations.load();
  counts->releases = releases.load();
  counts->bytes_in_use = bytes_in_use.load();
  counts->peak_bytes_in_use = peak_bytes_in_use.load();
}

void hushwell_runtime_heap_reset_peak(void) {
  peak_bytes_in_use.store(bytes_in_use.load());
}

}  // extern "C"

void* operator new(std::size_t size) {
  if (void* pointer = std::malloc(size == 0 ? 1 : size)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  std::free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  std::free(pointer);
}
