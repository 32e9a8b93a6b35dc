#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "host/platform.h"

namespace hushwell::host::platform {

namespace {

// Read by the signal handler, so a lock-free atomic pointer to text that outlives the setting.
std::atomic<const char*> file_to_remove_on_interrupt{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Only async-signal-safe calls here. SA_RESETHAND has restored the default action, so the
// signal raised again ends the process once this returns (every signal is blocked until then),
// with the status the caller expects; a fault signal recurs on return and ends it the same way.
void remove_file_and_end(int signal_number) {
  if (const char* file = file_to_remove_on_interrupt.load()) unlink(file);
  raise(signal_number);
}

// Every signal whose default action ends the process, as far as it can be caught.
std::vector<int> terminating_signals() {
  std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#if defined(SIGSTKFLT)
  signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
  signals.push_back(SIGPWR);
#endif
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
  return signals;
}

void handle_interruptions() {
  struct sigaction action {};
  action.sa_handler = remove_file_and_end;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : terminating_signals()) {
    struct sigaction previous {};
    // Only a signal at its default action: one ignored by whoever started us (nohup, a
    // background job) stays ignored, and one handled already (a sanitizer's fault report, a
    // profiler's timer) keeps its handler.
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO))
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

std::size_t longest_file_name(const std::filesystem::path& folder) {
  const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

bool may_follow_link(const std::filesystem::path& link) {
  const std::filesystem::path folder = link.parent_path();
  struct stat link_status {
  }, folder_status{};
  if (lstat(link.c_str(), &link_status) != 0 ||
      stat(folder.empty() ? "." : folder.c_str(), &folder_status) != 0)
    return false;
  const bool shared = (folder_status.st_mode & S_ISVTX) && (folder_status.st_mode & S_IWOTH);
  return !shared || link_status.st_uid == geteuid() || link_status.st_uid == folder_status.st_uid;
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
