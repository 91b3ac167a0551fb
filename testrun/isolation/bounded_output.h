#pragma once
// IWYU pragma: private
// BoundedOutput: what a test process writes, kept within a fixed amount of memory.
// Output up to the bound is kept whole. Past it, the first part and the last part
// are kept, cut at line ends where there are any, with one line between them that
// says how many bytes were left out:
//   [... 123456789 bytes left out ...]

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testrun {

class BoundedOutput {
 public:
  // Kept by default: the first and the last 4 MiB.
  static constexpr std::size_t default_head = std::size_t{4} << 20;
  static constexpr std::size_t default_tail = std::size_t{4} << 20;

  explicit BoundedOutput(std::size_t head_limit = default_head, std::size_t tail_limit = default_tail);

  void append(std::string_view bytes);

  // Every byte appended so far, kept or not.
  std::uint64_t size() const { return size_; }

  // What is kept, in the order written, with the note where bytes were left out.
  std::string take();

 private:
  std::size_t head_limit_;
  std::size_t tail_limit_;
  std::uint64_t size_ = 0;
  std::string head_;
  std::string tail_;            // a ring of the last bytes once the head is full
  std::size_t tail_start_ = 0;  // where the oldest byte of a full ring is
  char before_tail_ = '\n';     // the byte just before the oldest one the ring keeps
};

}  // namespace testrun
