/*
 * Sends what std::cout, std::cerr and std::clog write through two stream buffers that pass it to
 * write_for_this_thread with descriptor 1 or 2. StandardStreamsCapture swaps these in and keeps
 * the replaced buffers in `saved`, where its destructor and a forked child find them.
 * ThreadCapture and SharedCapture set the calling thread's active buffer as a raw pointer, so each
 * holds a shared_ptr that keeps it alive meanwhile.
 */
#include "testrun/execution/capture.h"

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <streambuf>

#include "testrun/core/console_lock.h"
#include "testrun/core/thread_output.h"

namespace testrun {
namespace {

// Tests the state first so that a good stream, which other threads may be using, is not written
// to.
void clear_if_failed(std::ostream& stream) {
  if (!stream.good()) stream.clear();
}

// An unbuffered stream buffer that routes every write by the writing thread.
class DispatchingBuffer final : public std::streambuf {
 public:
  explicit DispatchingBuffer(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    // An eof argument carries no character to write; not_eof turns it into a value that means
    // success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return put(&c, 1) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    // Reporting 0 characters makes the ostream set badbit, which reset_standard_streams clears
    // later.
    return put(data, static_cast<std::size_t>(count)) ? count : 0;
  }

 private:
  bool put(const char* data, std::size_t count) {
    return write_for_this_thread(fd_, std::string_view(data, count));
  }

  int fd_;
};

DispatchingBuffer stdout_dispatch(STDOUT_FILENO);
DispatchingBuffer stderr_dispatch(STDERR_FILENO);

struct SavedBuffers {
  std::streambuf* out = nullptr;
  std::streambuf* err = nullptr;
  std::streambuf* log = nullptr;
};
SavedBuffers saved;
// Whether the dispatching buffers are installed; read by test threads.
std::atomic<bool> installed{false};

void point_at(std::ostream& stream, std::streambuf* buffer) {
  if (stream.rdbuf() != buffer) stream.rdbuf(buffer);
}

}  // namespace

StandardStreamsCapture::StandardStreamsCapture() {
  // Text still held by the old buffers goes out before they are replaced.
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  saved.out = std::cout.rdbuf(&stdout_dispatch);
  saved.err = std::cerr.rdbuf(&stderr_dispatch);
  saved.log = std::clog.rdbuf(&stderr_dispatch);
  installed = true;
}

StandardStreamsCapture::~StandardStreamsCapture() {
  installed = false;
  std::cout.rdbuf(saved.out);
  std::cerr.rdbuf(saved.err);
  std::clog.rdbuf(saved.log);
}

ThreadCapture::ThreadCapture() : ThreadCapture(std::make_shared<CaptureBuffer>()) {}

ThreadCapture::ThreadCapture(std::shared_ptr<CaptureBuffer> buffer) : buffer_(std::move(buffer)) {
  set_active_capture_buffer(buffer_.get());
}

ThreadCapture::~ThreadCapture() {
  // False after finish(), so the buffer is not finished twice and a capture set since then is left
  // alone.
  if (active_) {
    set_active_capture_buffer(nullptr);
    buffer_->finish();
  }
}

std::string ThreadCapture::finish() {
  set_active_capture_buffer(nullptr);
  active_ = false;
  return buffer_->finish();
}

void reset_standard_streams() {
  if (installed) {
    point_at(std::cout, &stdout_dispatch);
    point_at(std::cerr, &stderr_dispatch);
    point_at(std::clog, &stderr_dispatch);
  }
  clear_if_failed(std::cout);
  clear_if_failed(std::cerr);
  clear_if_failed(std::clog);
}

void release_standard_streams_in_forked_child() {
  set_active_capture_buffer(nullptr);
  if (!installed) return;
  installed = false;
  std::cout.rdbuf(saved.out);
  std::cerr.rdbuf(saved.err);
  std::clog.rdbuf(saved.log);
}

std::shared_ptr<CaptureBuffer> current_capture_buffer() {
  CaptureBuffer* buffer = active_capture_buffer();
  // shared_from_this needs a buffer already owned by a shared_ptr, as those of both capture
  // classes are.
  return buffer != nullptr ? buffer->shared_from_this() : nullptr;
}

SharedCapture::SharedCapture(std::shared_ptr<CaptureBuffer> buffer)
    : buffer_(std::move(buffer)), previous_(active_capture_buffer()) {
  set_active_capture_buffer(buffer_.get());
}

SharedCapture::~SharedCapture() { set_active_capture_buffer(previous_); }

void flush_capture_of_current_thread_for_fatal_exit() {
  CaptureBuffer* buffer = active_capture_buffer();
  // Ends the capture before the write; the caller must already hold the console.
  set_active_capture_buffer(nullptr);
  if (buffer != nullptr) write_all_while_console_held(STDOUT_FILENO, buffer->hold_for_fatal_exit());
}

}  // namespace testrun
