#pragma once
// A thread with a name and a stack size, joined exactly once. Every such thread has
// an alternate signal stack, so that a stack overflow still reaches the
// fatal-signal handler.

#include <pthread.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "runner/run/stack_pool.h"

namespace testrun {

class TestThread {
 public:
  // Why a thread could not be started.
  struct WouldBlock {};  // a resource limit, for the moment
  struct SpawnError {
    int error_number;
  };  // any other refusal
  using SpawnResult = std::variant<TestThread, WouldBlock, SpawnError>;

  // Starts `body` on a new thread named `name` (the OS name is cut to the 15 bytes
  // the platform allows) with a stack of `stack_size` bytes. With a pool, the stack
  // is borrowed from it (and given back once the thread is joined) whenever the
  // pool has one; otherwise, and when starting on it fails, the system provides it.
  static SpawnResult spawn(std::string_view name, std::size_t stack_size, std::function<void()> body,
                           StackPool* stacks = nullptr);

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
