// The floor under a runner that starts one thread per test: start and join
// THREAD_FLOOR_COUNT (default 1,000) empty threads with default attributes, two in
// flight at a time, joining the older one before starting the next.
#include <pthread.h>

#include <cstdio>

#include "bench/cpu_work.h"

namespace {

void* empty_thread(void*) { return nullptr; }

}  // namespace

int main() {
  const long count = bench::count_setting("THREAD_FLOOR_COUNT", 1000);
  pthread_t in_flight[2];
  long started = 0;
  for (; started < count && started < 2; ++started) {
    if (pthread_create(&in_flight[started % 2], nullptr, empty_thread, nullptr) != 0) return 1;
  }
  for (long joined = 0; joined < count; ++joined) {
    pthread_join(in_flight[joined % 2], nullptr);
    if (started < count) {
      if (pthread_create(&in_flight[started % 2], nullptr, empty_thread, nullptr) != 0) return 1;
      ++started;
    }
  }
  std::puts("done");
  return 0;
}
