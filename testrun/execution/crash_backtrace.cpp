#include "testrun/execution/crash_backtrace.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string_view>

#include "testrun/core/console_lock.h"
#include "testrun/symbols/backtrace_text.h"
#include "testrun/symbols/process_symbols.h"

namespace testrun {
namespace {

// Gathers the text in a fixed buffer and writes it to its descriptor when full or
// at the end, so that a backtrace takes a few writes rather than one per piece.
class DescriptorText {
 public:
  explicit DescriptorText(int fd) : fd_(fd) {}
  ~DescriptorText() { flush(); }
  DescriptorText(const DescriptorText&) = delete;
  DescriptorText& operator=(const DescriptorText&) = delete;

  void add(std::string_view text) {
    while (!text.empty()) {
      if (size_ == sizeof data_) flush();
      const std::size_t room = sizeof data_ - size_;
      const std::size_t taken = text.size() < room ? text.size() : room;
      std::memcpy(data_ + size_, text.data(), taken);
      size_ += taken;
      text.remove_prefix(taken);
    }
  }
  void flush() {
    write_all_while_console_held(fd_, std::string_view(data_, size_));
    size_ = 0;
  }
  symbols::TextSink sink() {
    return symbols::TextSink{
        [](void* self, std::string_view text) { static_cast<DescriptorText*>(self)->add(text); }, this};
  }

 private:
  int fd_;
  char data_[4096];
  std::size_t size_ = 0;
};

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

extern "C" void on_crash_in_test_process(int signal_number) {
  CrashFrames frames;
  frames.capture();
  write_crash_backtrace(STDERR_FILENO, frames.taken());
  // The handler was reset as it was entered: the signal, now pending, ends the
  // process as soon as the handler returns.
  ::raise(signal_number);
}

}  // namespace

void CrashFrames::capture() { count = symbols::backtraces_enabled() ? symbols::capture_frames(frames) : 0; }

void write_crash_backtrace(int fd, std::span<const symbols::RawFrame> frames) {
  if (frames.empty()) return;
  DescriptorText text(fd);
  symbols::FrameCut cut;
  cut.from_interrupted_frame = true;
  symbols::write_backtrace(frames, cut, text.sink());
}

void install_crash_backtrace_in_test_process() {
  if (!symbols::backtraces_enabled()) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_crash_in_test_process;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const int signal_number : crash_signals) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace testrun
