#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/platform.h"

namespace hushwell::host::platform {

namespace {

// Read by the signal handler, so a lock-free atomic pointer to text that outlives the setting.
std::atomic<const char*> file_to_remove_on_interrupt{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Only async-signal-safe calls here. SA_RESETHAND has restored the default action, so the
// signal raised again ends the process once this returns, with the status the caller expects.
void remove_file_and_end(int signal_number) {
  if (const char* file = file_to_remove_on_interrupt.load()) unlink(file);
  raise(signal_number);
}

void handle_interruptions() {
  struct sigaction action {};
  action.sa_handler = remove_file_and_end;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

bool stderr_is_terminal() {
  return isatty(STDERR_FILENO) == 1;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);  // rename(2): atomic, and replaces `to`
  return error;
}

void flush_file_to_disk(const std::filesystem::path& file) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

void remove_on_interrupt(const std::filesystem::path* file) {
  static const bool handled = (handle_interruptions(), true);
  (void)handled;
  file_to_remove_on_interrupt.store(file ? file->c_str() : nullptr);
}

}  // namespace hushwell::host::platform
