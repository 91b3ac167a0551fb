/*
 * Maps thread stacks on demand and recycles them through a free list. A request pops that list
 * first and maps a new stack only when it is empty. One mutex guards the list and the count of
 * lent stacks, so each successful take() must be matched by exactly one give_back() or
 * keep_forever().
 */
#include "testrun/execution/stack_pool.h"

#include <sys/mman.h>
#include <unistd.h>

namespace testrun {
namespace {

// With a unit of 4096, 5000 becomes 9095 / 4096 * 4096 = 8192, while 8192 stays as it is.
std::size_t round_up(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

std::size_t system_page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
}

}  // namespace

StackPool::StackPool(std::size_t stack_size, std::size_t signal_stack_size, std::size_t max_stacks)
    : page_size_(system_page_size()),
      stack_size_(round_up(stack_size == 0 ? 1 : stack_size, page_size_)),
      signal_stack_size_(round_up(signal_stack_size == 0 ? 1 : signal_stack_size, page_size_)),
      max_stacks_(max_stacks) {}

// Takes no lock, so no other thread may still be using the pool.
StackPool::~StackPool() {
  for (const Stack& stack : ready_) munmap(stack.mapping, stack.mapping_size);
}

std::optional<StackPool::Stack> StackPool::map_one() const {
  const std::size_t guard = round_up(guard_size, page_size_);
  const std::size_t size = guard + stack_size_ + page_size_ + signal_stack_size_;
  if (size < stack_size_ || size < signal_stack_size_) return std::nullopt;  // the sizes overflowed
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  Stack stack;
  stack.mapping = static_cast<char*>(mapped);
  stack.mapping_size = size;
  stack.stack = stack.mapping + guard;
  stack.stack_size = stack_size_;
  char* signal_guard = stack.stack + stack_size_;
  stack.signal_stack = signal_guard + page_size_;
  stack.signal_stack_size = signal_stack_size_;
  // mprotect needs page-aligned addresses, which holds because every part's size is a whole number
  // of pages.
  if (mprotect(stack.mapping, guard, PROT_NONE) != 0 || mprotect(signal_guard, page_size_, PROT_NONE) != 0) {
    munmap(mapped, size);
    return std::nullopt;
  }
  return stack;
}

std::optional<StackPool::Stack> StackPool::take() {
  std::lock_guard lock(mutex_);
  if (!ready_.empty()) {
    const Stack stack = ready_.back();
    ready_.pop_back();
    ++lent_;
    return stack;
  }
  // The list is empty here, so lent_ alone is the number of stacks that count against the limit.
  if (lent_ >= max_stacks_) return std::nullopt;
  std::optional<Stack> stack = map_one();
  if (stack) ++lent_;
  return stack;
}

void StackPool::give_back(const Stack& stack) {
  std::lock_guard lock(mutex_);
  --lent_;
  ready_.push_back(stack);
}

// Lowering lent_ without listing the stack makes room for take() to map a replacement.
void StackPool::keep_forever(const Stack&) {
  std::lock_guard lock(mutex_);
  --lent_;
}

std::size_t StackPool::mapped_count() const {
  std::lock_guard lock(mutex_);
  return lent_ + ready_.size();
}

std::size_t StackPool::ready_count() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

}  // namespace testrun
