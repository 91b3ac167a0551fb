#pragma once
// IWYU pragma: private
// A thread with a name and a stack size, joined exactly once, optionally on a stack
// borrowed from a pool and with an alternate signal stack.

#include <pthread.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "testrun/execution/stack_pool.h"

namespace testrun {

// Where a thread's stacks come from.
struct ThreadStacks {
  // Lends the thread's stack (given back once the thread is joined) and its
  // alternate signal stack, whenever it has one to lend and pooled stacks are
  // usable in this build; otherwise, and when starting on it fails, the system
  // provides the stack.
  StackPool* pool = nullptr;
  // Whether the thread runs with an alternate signal stack (the pool's, or one of
  // its own), so that a stack overflow still reaches the fatal-signal handler.
  bool signal_stack = false;
};

class TestThread {
 public:
  // Why a thread could not be started.
  struct WouldBlock {};  // a resource limit, for the moment
  struct SpawnError {
    int error_number;
  };  // any other refusal
  using SpawnResult = std::variant<TestThread, WouldBlock, SpawnError>;

  // Starts `body` on a new thread named `name` (the OS name is cut to the 15 bytes
  // the platform allows) with a stack of `stack_size` bytes.
  static SpawnResult spawn(std::string_view name, std::size_t stack_size, std::function<void()> body,
                           ThreadStacks stacks = {});

  TestThread(TestThread&& other) noexcept;
  TestThread& operator=(TestThread&& other) noexcept;
  ~TestThread();  // joins when still joinable

  // Waits for the thread to end.
  void join();
  // Lets the thread run on unobserved; the process ends without waiting for it. A
  // borrowed stack stays the thread's for good.
  void detach();

 public:
  // What the new thread starts with. It stays with the TestThread, to be freed by
  // the joining thread, so that a test's thread frees nothing it did not allocate.
  struct Start;

 private:
  TestThread(pthread_t handle, std::unique_ptr<Start> start, StackPool* pool,
             std::optional<StackPool::Stack> stack);
  void release(bool thread_ended);

  pthread_t handle_{};
  std::unique_ptr<Start> start_;
  bool joinable_ = false;
  StackPool* pool_ = nullptr;
  std::optional<StackPool::Stack> stack_;
};

}  // namespace testrun
