// Replaces the global allocation functions with counting ones that forward to glibc's own
// allocator (__libc_*), so that every allocation of the process passes here. On Windows the
// C runtime's malloc lives in msvcrt.dll and cannot be replaced: only operator new is counted.

#include "allocation_counter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define HUSHWELL_COUNT_C_ALLOCATIONS 0
#else
// With 1, the C functions defined below replace the process's own; with 0, only the operator new
// and delete forms pass through the counters.
#define HUSHWELL_COUNT_C_ALLOCATIONS 1
#endif

namespace {

// Initial-exec TLS: reading it never allocates, even from inside malloc. (MinGW's emulated TLS
// may allocate on a thread's first use, with the uncounted malloc.)
#if defined(_WIN32)
#define HUSHWELL_NO_ALLOCATION_TLS
#else
#define HUSHWELL_NO_ALLOCATION_TLS __attribute__((tls_model("initial-exec")))
#endif
// The counters only grow, and each allocation_scope subtracts the values it saw at its start.
// Being per thread, they need no lock and show nothing of other threads' work.
HUSHWELL_NO_ALLOCATION_TLS thread_local std::uint64_t thread_allocations = 0;
HUSHWELL_NO_ALLOCATION_TLS thread_local std::uint64_t thread_releases = 0;
HUSHWELL_NO_ALLOCATION_TLS thread_local std::size_t thread_largest_allocation = 0;  // 0: any
// Allocations to go until the one that fails (counting it); 0: none fails.
HUSHWELL_NO_ALLOCATION_TLS thread_local std::uint64_t thread_allocations_to_failure = 0;
HUSHWELL_NO_ALLOCATION_TLS thread_local bool thread_failure_happened = false;

void count_allocation() {
  ++thread_allocations;
}

// Counts the attempt; true when it is the one to fail.
bool allocation_fails() {
  count_allocation();
  if (thread_allocations_to_failure == 0 || --thread_allocations_to_failure != 0) return false;
  thread_failure_happened = true;
  return true;
}
// Freeing null releases nothing, so it is left out to keep releases comparable with allocations.
void count_release(const void* pointer) {
  if (pointer != nullptr) ++thread_releases;
}

}  // namespace

#if HUSHWELL_COUNT_C_ALLOCATIONS
extern "C" {
// The replacements must forward to these names: calling std::malloc from inside malloc would come
// back to itself without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept {
  if (allocation_fails()) return nullptr;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  if (allocation_fails()) return nullptr;
  return __libc_calloc(count, size);
}
// Counts as one allocation and no release, even when the block moves: malloc, realloc and free of
// one block make two allocations and one release.
void* realloc(void* pointer, std::size_t size) noexcept {
  if (allocation_fails()) return nullptr;  // the old block stays, as on a real failure
  return __libc_realloc(pointer, size);
}
void free(void* pointer) noexcept {
  count_release(pointer);
  __libc_free(pointer);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  if (allocation_fails()) return nullptr;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (allocation_fails()) return nullptr;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  // A bad alignment is rejected before counting, so it does not use up the countdown. With 8-byte
  // pointers, 24 passes the first test but fails the second, as 24 & 23 is 16.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (allocation_fails()) return ENOMEM;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  // Only this path writes *result; on an error the caller's pointer keeps its old value.
  return 0;
}
}  // extern "C"

namespace {
// operator new counts once and then bypasses the counting malloc.
void* raw_allocate(std::size_t size) {
  return __libc_malloc(size);
}
void* raw_allocate_aligned(std::size_t size, std::size_t alignment) {
  return __libc_memalign(alignment, size);
}
void raw_release(void* pointer) {
  __libc_free(pointer);
}
void raw_release_aligned(void* pointer) {
  __libc_free(pointer);
}
}  // namespace
#elif defined(_WIN32)
namespace {
void* raw_allocate(std::size_t size) {
  return std::malloc(size);
}
// Memory from _aligned_malloc may be released only with _aligned_free, which is why the aligned
// forms have their own release function throughout.
void* raw_allocate_aligned(std::size_t size, std::size_t alignment) {
  return _aligned_malloc(size, alignment);
}
void raw_release(void* pointer) {
  std::free(pointer);
}
void raw_release_aligned(void* pointer) {
  _aligned_free(pointer);
}
}  // namespace
#else
namespace {
// In sanitizer builds this reaches the sanitizer's own malloc, so its checks still see the memory
// that operator new hands out.
void* raw_allocate(std::size_t size) {
  return std::malloc(size);
}
void* raw_allocate_aligned(std::size_t size, std::size_t alignment) {
  void* pointer = nullptr;
  // posix_memalign reports failure by its return value, which becomes the null that counted_new's
  // callers test for.
  return posix_memalign(&pointer, alignment, size) == 0 ? pointer : nullptr;
}
void raw_release(void* pointer) {
  std::free(pointer);
}
void raw_release_aligned(void* pointer) {
  std::free(pointer);
}
}  // namespace
#endif

namespace {

// The limit itself is still allowed: with 4096, a request for 4096 bytes passes and one for 4097
// is refused.
bool refused(std::size_t size) {
  return thread_largest_allocation != 0 && size > thread_largest_allocation;
}

void* counted_new(std::size_t size) {
  // The order matters: a request over the size limit stops here, is not counted and does not
  // advance the countdown to the failing allocation.
  if (refused(size) || allocation_fails()) return nullptr;
  // operator new must answer a non-null pointer even for size 0, while malloc(0) may answer null,
  // which would look like a failure.
  return raw_allocate(size == 0 ? 1 : size);
}
void* counted_new(std::size_t size, std::align_val_t alignment) {
  if (refused(size) || allocation_fails()) return nullptr;
  const auto bytes = static_cast<std::size_t>(alignment);
  // posix_memalign takes no alignment below the pointer size, so with 8-byte pointers an alignment
  // of 4 is raised to 8.
  return raw_allocate_aligned(size == 0 ? 1 : size, bytes < sizeof(void*) ? sizeof(void*) : bytes);
}
void counted_delete(void* pointer) {
  count_release(pointer);
  raw_release(pointer);
}
void counted_delete_aligned(void* pointer) {
  count_release(pointer);
  raw_release_aligned(pointer);
}

}  // namespace

// Throws at once on failure, without calling an installed new handler. The array form goes through
// this one and so counts once.
void* operator new(std::size_t size) {
  if (void* pointer = counted_new(size)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* pointer = counted_new(size, alignment)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_new(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_new(size, alignment);
}

// The sized and nothrow forms below ignore their extra arguments. What matters is that the forms
// taking an alignment use the aligned release, matching how the block was obtained.
void operator delete(void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  counted_delete_aligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  counted_delete_aligned(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  counted_delete_aligned(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  counted_delete_aligned(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_delete_aligned(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_delete_aligned(pointer);
}

namespace hushwell::test {

allocation_scope::allocation_scope()
    : allocations_at_start_(thread_allocations), releases_at_start_(thread_releases) {}

std::uint64_t allocation_scope::allocations() const {
  return thread_allocations - allocations_at_start_;
}
std::uint64_t allocation_scope::releases() const {
  return thread_releases - releases_at_start_;
}

// Replaces the limit in force instead of combining with it, so an inner scope may also raise it,
// or lift it with 0. Scopes must end in reverse order for the restore to be right.
allocation_limit::allocation_limit(std::size_t largest_bytes)
    : previous_(thread_largest_allocation) {
  thread_largest_allocation = largest_bytes;
}
allocation_limit::~allocation_limit() {
  thread_largest_allocation = previous_;
}

// An outer countdown stands still while an inner one is alive: with 3 allocations left to go, it
// resumes at 3 when the inner scope ends. An nth of 0 makes nothing fail.
allocation_failure::allocation_failure(std::uint64_t nth)
    : previous_to_failure_(thread_allocations_to_failure),
      previous_happened_(thread_failure_happened) {
  thread_allocations_to_failure = nth;
  thread_failure_happened = false;
}
allocation_failure::~allocation_failure() {
  thread_allocations_to_failure = previous_to_failure_;
  thread_failure_happened = previous_happened_;
}
// Reads the calling thread's flag, so ask on the thread that built the object, before it is
// destroyed and while no inner allocation_failure is alive.
bool allocation_failure::happened() const {
  return thread_failure_happened;
}

bool c_allocations_counted() {
  return HUSHWELL_COUNT_C_ALLOCATIONS != 0;
}

}  // namespace hushwell::test
