#pragma once
// A thread with a name and a stack size, joined exactly once.

#include <pthread.h>

#include <functional>
#include <memory>
#include <string_view>
#include <variant>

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
  // the platform allows) with a stack of `stack_size` bytes.
  static SpawnResult spawn(std::string_view name, std::size_t stack_size, std::function<void()> body);

  TestThread(TestThread&& other) noexcept;
  TestThread& operator=(TestThread&& other) noexcept;
  ~TestThread();  // joins when still joinable

  // Waits for the thread to end.
  void join();
  // Lets the thread run on unobserved; the process ends without waiting for it.
  void detach();

 private:
  explicit TestThread(pthread_t handle) : handle_(handle), joinable_(true) {}
  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace testrun
