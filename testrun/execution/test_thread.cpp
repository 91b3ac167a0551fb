#include "testrun/execution/test_thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "testrun/execution/fatal_exit.h"

namespace testrun {
namespace {

constexpr std::size_t os_thread_name_limit = 15;

}  // namespace

struct TestThread::Start {
  char os_name[os_thread_name_limit + 1];
  std::function<void()> body;
  bool wants_signal_stack;
  char* signal_stack;  // null: the thread allocates its own, if it wants one
  std::size_t signal_stack_size;
};

namespace {

using StartData = TestThread::Start;

void run_body(StartData& data) {
  if (!data.wants_signal_stack) {
    data.body();
    return;
  }
  if (data.signal_stack != nullptr &&
      install_alternate_signal_stack(data.signal_stack, data.signal_stack_size)) {
    // The borrowed alternate stack lives as long as the stack it came with, which
    // outlives the thread: nothing to undo.
    data.body();
    return;
  }
  AlternateSignalStack signal_stack;
  data.body();
}

void* thread_main(void* raw) {
  auto& data = *static_cast<StartData*>(raw);
  pthread_setname_np(pthread_self(), data.os_name);
  run_body(data);
  return nullptr;
}

// Copies the longest prefix of `name` within the OS limit that does not split a
// UTF-8 sequence.
void copy_os_thread_name(std::string_view name, char (&os_name)[os_thread_name_limit + 1]) {
  std::size_t cut = name.size();
  if (cut > os_thread_name_limit) {
    cut = os_thread_name_limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  }
  std::copy_n(name.data(), cut, os_name);
  os_name[cut] = '\0';
}

// pthread_create with the given stack (or a system one), as an error number.
int start(pthread_t& handle, std::size_t stack_size, const StackPool::Stack* stack, StartData* data) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return error;
  int error = stack != nullptr ? pthread_attr_setstack(&attributes, stack->stack, stack->stack_size)
                               : pthread_attr_setstacksize(
                                     &attributes, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
  if (error == 0) error = pthread_create(&handle, &attributes, thread_main, data);
  pthread_attr_destroy(&attributes);
  return error;
}

// A stack of at least `stack_size` bytes from `pool`, where the build runs threads
// on pooled stacks and the pool has one to lend.
std::optional<StackPool::Stack> borrow(StackPool* pool, std::size_t stack_size) {
  if constexpr (!pooled_thread_stacks) {
    return std::nullopt;
  } else {
    if (pool == nullptr) return std::nullopt;
    std::optional<StackPool::Stack> stack = pool->take();
    if (stack && stack->stack_size < std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN)) {
      pool->give_back(*stack);  // the pool's stacks are too small for this thread
      return std::nullopt;
    }
    return stack;
  }
}

}  // namespace

TestThread::SpawnResult TestThread::spawn(std::string_view name, std::size_t stack_size,
                                          std::function<void()> body, ThreadStacks stacks) {
  auto data = std::make_unique<Start>();
  copy_os_thread_name(name, data->os_name);
  data->body = std::move(body);
  data->wants_signal_stack = stacks.signal_stack;
  pthread_t handle{};
  StackPool* const pool = stacks.pool;
  std::optional<StackPool::Stack> stack = borrow(pool, stack_size);
  if (stack) {
    data->signal_stack = stack->signal_stack;
    data->signal_stack_size = stack->signal_stack_size;
    if (start(handle, stack_size, &*stack, data.get()) == 0)
      return TestThread(handle, std::move(data), pool, stack);
    pool->give_back(*stack);  // no thread ever ran on it
  }
  data->signal_stack = nullptr;
  data->signal_stack_size = 0;
  const int error = start(handle, stack_size, nullptr, data.get());
  if (error == EAGAIN) return WouldBlock{};
  if (error != 0) return SpawnError{error};
  return TestThread(handle, std::move(data), nullptr, std::nullopt);
}

TestThread::TestThread(pthread_t handle, std::unique_ptr<Start> start, StackPool* pool,
                       std::optional<StackPool::Stack> stack)
    : handle_(handle), start_(std::move(start)), joinable_(true), pool_(pool), stack_(stack) {}

TestThread::TestThread(TestThread&& other) noexcept
    : handle_(other.handle_),
      start_(std::move(other.start_)),
      joinable_(std::exchange(other.joinable_, false)),
      pool_(std::exchange(other.pool_, nullptr)),
      stack_(std::exchange(other.stack_, std::nullopt)) {}

TestThread& TestThread::operator=(TestThread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    start_ = std::move(other.start_);
    joinable_ = std::exchange(other.joinable_, false);
    pool_ = std::exchange(other.pool_, nullptr);
    stack_ = std::exchange(other.stack_, std::nullopt);
  }
  return *this;
}

TestThread::~TestThread() { join(); }

void TestThread::release(bool thread_ended) {
  if (!thread_ended) static_cast<void>(start_.release());  // the thread may still use it
  if (pool_ != nullptr && stack_) {
    if (thread_ended) {
      pool_->give_back(*stack_);
    } else {
      pool_->keep_forever(*stack_);
    }
  }
  pool_ = nullptr;
  stack_.reset();
  start_.reset();
}

void TestThread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(handle_);
  release(false);
}

void TestThread::join() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(handle_, nullptr);
  release(true);
}

}  // namespace testrun
