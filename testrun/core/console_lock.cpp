/*
 * Serialises console writes with one process-wide mutex and a thread-local flag telling whether
 * the current thread holds it. The flag lets guards nest, since just the outermost one locks and
 * unlocks.
 */
#include "testrun/core/console_lock.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace testrun {
namespace {

std::mutex console_mutex;
thread_local bool console_held_by_this_thread = false;

}  // namespace

ConsoleWriteGuard::ConsoleWriteGuard() : locked_here_(!console_held_by_this_thread) {
  if (locked_here_) {
    console_mutex.lock();
    console_held_by_this_thread = true;
  }
}

ConsoleWriteGuard::~ConsoleWriteGuard() {
  if (locked_here_) {
    console_held_by_this_thread = false;
    console_mutex.unlock();
  }
}

void hold_console_for_fatal_exit() {
  if (console_held_by_this_thread) return;
  console_mutex.lock();
  console_held_by_this_thread = true;
}

void write_all_while_console_held(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    // After a short write, say 3 of 10 bytes, the loop goes on with the remaining 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void reset_console_lock_in_forked_child() {
  // Made afresh through the system's call, so that a tool that tracks locks (a
  // thread sanitizer) forgets the holder too.
  ::pthread_mutex_init(console_mutex.native_handle(), nullptr);
  // The child inherits the forking thread's flag; left true, it would make guards skip locking the
  // new mutex.
  console_held_by_this_thread = false;
}

}  // namespace testrun
