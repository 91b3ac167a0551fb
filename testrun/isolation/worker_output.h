#pragma once
// The output of the test a worker runs, as read from the worker's output pipe: kept
// up to a limit, so that a test that writes without end cannot fill the runner's
// memory. What goes beyond the limit is counted and dropped, and a closing line says
// how much.

#include <cstddef>
#include <string>
#include <string_view>

namespace testrun {

class KeptOutput {
 public:
  explicit KeptOutput(std::size_t limit) : limit_(limit) {}

  void add(std::string_view bytes);
  // The bytes kept, followed by "note: <n> more bytes of output were not kept" on a
  // line of its own when some were dropped; starts afresh for the next test.
  std::string take();

 private:
  std::size_t limit_;
  std::string kept_;
  std::size_t dropped_ = 0;
};

// Reads what `fd` (non-blocking) holds now into `into`, at most a mebibyte at a time
// (a writer that never stops cannot keep the caller here); false at the end of the
// stream or on an error, true otherwise.
bool read_available(int fd, KeptOutput& into);

}  // namespace testrun
