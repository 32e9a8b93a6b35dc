/*
 * Redraws a text bar in place on stderr as update reports progress, and wipes it when finish or
 * the destructor runs.
 */
#include "host/progress_bar.h"

#include <cstdio>
#include <string>

#include "host/platform.h"

namespace hushwell::host {

namespace {
constexpr int bar_width = 40;
}

progress_bar::progress_bar(std::int64_t total)
    : total_(total), shown_(platform::stderr_is_terminal()) {}

progress_bar::~progress_bar() {
  finish();
}

void progress_bar::update(std::int64_t done) {
  if (!shown_ || total_ <= 0) return;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == drawn_percent_) return;
  drawn_percent_ = percent;
  const int filled = percent * bar_width / 100;
  std::string bar(filled, '#');
  bar.append(bar_width - filled, '.');
  std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
  std::fflush(stderr);
}

void progress_bar::finish() {
  if (!shown_ || drawn_percent_ < 0) return;
  // The drawn text takes 47 columns (two brackets, 40 cells, a space, three digits, a percent
  // sign), so 48 blanks cover it.
  std::fprintf(stderr, "\r%*s\r", bar_width + 8, "");
  std::fflush(stderr);
  drawn_percent_ = -1;
}

}  // namespace hushwell::host
