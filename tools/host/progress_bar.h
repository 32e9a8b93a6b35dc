#pragma once
// A one-line progress bar on stderr, drawn only when stderr is a terminal.

#include <cstdint>

namespace hushwell::host {

class progress_bar {
 public:
  explicit progress_bar(std::int64_t total);
  ~progress_bar();

  void update(std::int64_t done);
  // Clears the line so that the summary starts on a clean one.
  void finish();

 private:
  std::int64_t total_;
  int drawn_percent_ = -1;
  bool shown_;
};

}  // namespace hushwell::host
