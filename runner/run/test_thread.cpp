/*
 * Starts a named pthread with a chosen stack size and sees that its handle is joined or detached
 * at most once. spawn passes the name and body to thread_main in a heap-allocated StartData, which
 * spawn frees when the start fails and the new thread frees when it succeeds. joinable_ tells
 * whether the handle still has to be settled: join, detach and being moved from clear it, and
 * later calls then do nothing.
 */
#include "runner/run/test_thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

namespace testrun {
namespace {

constexpr std::size_t os_thread_name_limit = 15;

struct StartData {
  std::string os_name;
  std::function<void()> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<StartData> data(static_cast<StartData*>(raw));
  pthread_setname_np(pthread_self(), data->os_name.c_str());
  data->body();
  return nullptr;
}

// The longest prefix of `name` within the OS limit that does not split a UTF-8 sequence.
std::string os_thread_name(std::string_view name) {
  if (name.size() <= os_thread_name_limit) return std::string(name);
  // Steps back over continuation bytes: with 14 ASCII bytes and then a two-byte character,
  // name[15] is a continuation byte, so the cut moves to 14.
  std::size_t cut = os_thread_name_limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

}  // namespace

TestThread::SpawnResult TestThread::spawn(std::string_view name, std::size_t stack_size,
                                          std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return SpawnError{error};
  // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so smaller requests are
  // raised to it.
  int error = pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
  auto data = std::make_unique<StartData>(StartData{os_thread_name(name), std::move(body)});
  pthread_t handle{};
  if (error == 0) error = pthread_create(&handle, &attributes, thread_main, data.get());
  pthread_attr_destroy(&attributes);
  if (error == EAGAIN) return WouldBlock{};
  if (error != 0) return SpawnError{error};
  static_cast<void>(data.release());  // owned by the new thread now
  return TestThread(handle);
}

TestThread::TestThread(TestThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

TestThread& TestThread::operator=(TestThread&& other) noexcept {
  if (this != &other) {
    // Waits for the thread held so far; overwriting a joinable handle would lose it.
    join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

TestThread::~TestThread() { join(); }

void TestThread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(handle_);
}

void TestThread::join() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(handle_, nullptr);
}

}  // namespace testrun
