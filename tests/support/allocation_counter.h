#pragma once
// Counts the heap allocations and releases that the calling thread makes while a scope is
// alive, to prove that a real-time path allocates nothing. C++ operator new/delete are always
// counted. malloc, calloc, realloc, free and the aligned variants (what C libraries such as
// speexdsp call) are counted too, except in AddressSanitizer and ThreadSanitizer builds,
// whose runtimes own malloc: there c_allocations_counted() is false.

#include <cstdint>

namespace hushwell::test {

class allocation_scope {
 public:
  allocation_scope();
  allocation_scope(const allocation_scope&) = delete;
  allocation_scope& operator=(const allocation_scope&) = delete;

  // Since construction, on this thread.
  std::uint64_t allocations() const;
  std::uint64_t releases() const;

 private:
  std::uint64_t allocations_at_start_;
  std::uint64_t releases_at_start_;
};

bool c_allocations_counted();

}  // namespace hushwell::test
