#include "testrun/isolation/bounded_output.h"

#include <algorithm>

namespace testrun {

BoundedOutput::BoundedOutput(std::size_t head_limit, std::size_t tail_limit)
    : head_limit_(head_limit), tail_limit_(tail_limit) {}

void BoundedOutput::append(std::string_view bytes) {
  size_ += bytes.size();
  if (head_.size() < head_limit_) {
    const std::size_t taken = std::min(bytes.size(), head_limit_ - head_.size());
    head_.append(bytes.data(), taken);
    bytes.remove_prefix(taken);
  }
  if (bytes.empty() || tail_limit_ == 0) return;
  if (tail_.empty() && !head_.empty()) before_tail_ = head_.back();
  if (bytes.size() > tail_limit_) {
    // Only the last bytes can stay: the ring starts afresh with them.
    before_tail_ = bytes[bytes.size() - tail_limit_ - 1];
    bytes.remove_prefix(bytes.size() - tail_limit_);
    tail_.assign(bytes.data(), bytes.size());
    tail_start_ = 0;
    return;
  }
  if (tail_.size() < tail_limit_) {
    const std::size_t taken = std::min(bytes.size(), tail_limit_ - tail_.size());
    tail_.append(bytes.data(), taken);
    bytes.remove_prefix(taken);
  }
  // The ring is full: its oldest bytes make room.
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), tail_limit_ - tail_start_);
    before_tail_ = tail_[tail_start_ + taken - 1];
    tail_.replace(tail_start_, taken, bytes.data(), taken);
    bytes.remove_prefix(taken);
    tail_start_ = (tail_start_ + taken) % tail_limit_;
  }
}

std::string BoundedOutput::take() {
  std::string tail = tail_.substr(tail_start_) + tail_.substr(0, tail_start_);
  std::string all = std::move(head_);
  if (all.size() + tail.size() == size_) {
    all += tail;
  } else {
    // Whole lines where there are any: the head up to its last line end, the tail
    // from its first line start.
    if (const std::size_t end = all.rfind('\n'); end != std::string::npos) all.resize(end + 1);
    if (before_tail_ != '\n') {
      if (const std::size_t start = tail.find('\n'); start != std::string::npos && start + 1 < tail.size()) {
        tail.erase(0, start + 1);
      }
    }
    const std::uint64_t left_out = size_ - all.size() - tail.size();
    if (!all.empty() && all.back() != '\n') all += '\n';
    all += "[... " + std::to_string(left_out) + " bytes left out ...]\n";
    all += tail;
  }
  head_.clear();
  tail_.clear();
  tail_start_ = 0;
  size_ = 0;
  before_tail_ = '\n';
  return all;
}

}  // namespace testrun
