#pragma once
// Counts the heap allocations and releases that the calling thread makes while a scope is
// alive, to prove that a real-time path allocates nothing. C++ operator new/delete are always
// counted. malloc, calloc, realloc, free and the aligned variants (what C libraries such as
// speexdsp call) are counted too, except in AddressSanitizer and ThreadSanitizer builds,
// whose runtimes own malloc: there c_allocations_counted() is false. allocation_limit and
// allocation_failure make allocations fail on purpose, as on a machine out of memory.

#include <cstddef>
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

// While alive, operator new on this thread fails (std::bad_alloc) for anything larger than
// largest_bytes, as on a machine out of memory.
class allocation_limit {
 public:
  explicit allocation_limit(std::size_t largest_bytes);
  ~allocation_limit();
  allocation_limit(const allocation_limit&) = delete;
  allocation_limit& operator=(const allocation_limit&) = delete;

 private:
  std::size_t previous_;
};

// While alive, the n-th allocation from now on this thread (counting from 1) fails, as on a
// machine out of memory: operator new throws std::bad_alloc (its nothrow forms answer null),
// and malloc and its kin answer null where they are counted (see c_allocations_counted()).
// The allocations before and after it succeed. A loop over n, until no n-th allocation comes,
// fails each allocation of a piece of code in turn.
class allocation_failure {
 public:
  explicit allocation_failure(std::uint64_t nth);
  ~allocation_failure();
  allocation_failure(const allocation_failure&) = delete;
  allocation_failure& operator=(const allocation_failure&) = delete;

  // Whether the n-th allocation has come (and failed).
  bool happened() const;

 private:
  std::uint64_t previous_to_failure_;
  bool previous_happened_;
};

bool c_allocations_counted();

}  // namespace hushwell::test
