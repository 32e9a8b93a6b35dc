/* The heap counter of the CPU runtime's counting build (hushwell_cpu_runtime_counted), made for
 * the tests and the benchmarks and never shipped. The runtime links its C++ library statically
 * (as on Windows, where a test program's own allocation counter cannot see into the DLL), so the
 * counting build counts every malloc, calloc, realloc and free that its code, its C++ library
 * and the C libraries linked into it make, on any thread: operator new ends in malloc there.
 * On Linux speexdsp is a shared library outside it (a test program's own counter sees its
 * allocations: its state, allocated and freed inside it), and kissfft's plans are counted where
 * the runtime makes them. Over-aligned allocations (the runtime makes none) are not counted. */
#ifndef HUSHWELL_RUNTIME_HEAP_H
#define HUSHWELL_RUNTIME_HEAP_H

#include <stdint.h>

#include "nvafx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hushwell_runtime_heap_counts {
  uint64_t allocations;      /* since the library loaded; a realloc counts as one */
  uint64_t releases;         /* frees of non-null pointers */
  int64_t bytes_in_use;      /* the allocator's usable size of every block held now */
  int64_t peak_bytes_in_use; /* the most held at once since the last reset */
} hushwell_runtime_heap_counts;

typedef void (*hushwell_runtime_heap_read_fn)(hushwell_runtime_heap_counts* counts);
typedef void (*hushwell_runtime_heap_reset_peak_fn)(void);

NVAFX_EXPORT void hushwell_runtime_heap_read(hushwell_runtime_heap_counts* counts);
/* Sets the peak to what is held now. */
NVAFX_EXPORT void hushwell_runtime_heap_reset_peak(void);

#ifdef __cplusplus
}
#endif

#endif
