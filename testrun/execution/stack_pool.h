#pragma once
// IWYU pragma: private
// Thread stacks mapped once and lent out again and again, so that starting a test's
// thread maps, protects, releases and faults in no stack memory of its own.
//
// Each stack is one private mapping, from low to high addresses: a guard area of
// `guard_size` bytes, the thread's stack, a guard page, the alternate signal stack.
// A stack that overflows runs into the guard area below it (wide enough that large
// frames cannot step over it), and the fatal-signal handler then runs on the
// alternate stack of the same mapping, which nothing below it can reach.

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace testrun {

// Whether threads may start on stacks of the pool. Not under ThreadSanitizer or
// AddressSanitizer, which keep their own account of every thread's stack and do not
// follow a thread onto memory the program mapped and lends again (false reports,
// and a fatal signal on such a stack never reaching the handler): there threads
// take ordinary stacks.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool pooled_thread_stacks = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool pooled_thread_stacks = false;
#else
inline constexpr bool pooled_thread_stacks = true;
#endif
#else
inline constexpr bool pooled_thread_stacks = true;
#endif

class StackPool {
 public:
  // The guard area below each thread stack.
  static constexpr std::size_t guard_size = std::size_t{64} * 1024;

  // One lent stack: where the thread's stack and its alternate signal stack lie.
  struct Stack {
    char* mapping = nullptr;
    std::size_t mapping_size = 0;
    char* stack = nullptr;  // lowest address of the thread's stack
    std::size_t stack_size = 0;
    char* signal_stack = nullptr;  // lowest address of the alternate signal stack
    std::size_t signal_stack_size = 0;
  };

  // Stacks of at least `stack_size` bytes (rounded up to whole pages) with alternate
  // signal stacks of at least `signal_stack_size` bytes; at most `max_stacks` are
  // mapped at once. Nothing is mapped before the first take().
  StackPool(std::size_t stack_size, std::size_t signal_stack_size, std::size_t max_stacks);
  // Unmaps the stacks given back; stacks still lent or kept stay mapped.
  ~StackPool();
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;

  // A stack given back earlier, or a newly mapped one; nothing when `max_stacks`
  // are mapped already or the mapping failed (the caller then uses an ordinary thread).
  std::optional<Stack> take();
  // Returns a stack whose thread has been joined: it will be lent again.
  void give_back(const Stack& stack);
  // Gives up a stack whose thread may still run (a detached thread): it is never
  // lent again nor unmapped, and it no longer counts against `max_stacks`.
  void keep_forever(const Stack& stack);

  std::size_t mapped_count() const;  // stacks lent out or ready to lend
  std::size_t ready_count() const;   // stacks ready to lend

 private:
  std::optional<Stack> map_one() const;

  std::size_t page_size_;
  std::size_t stack_size_;
  std::size_t signal_stack_size_;
  std::size_t max_stacks_;
  mutable std::mutex mutex_;
  std::vector<Stack> ready_;
  std::size_t lent_ = 0;
};

}  // namespace testrun
