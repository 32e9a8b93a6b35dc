#pragma once
// A broken invariant: one line on standard error, then abort(), which libFuzzer reports as a
// crash and saves the input for.

namespace hushwell::fuzz {

[[noreturn]] void fuzz_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace hushwell::fuzz
