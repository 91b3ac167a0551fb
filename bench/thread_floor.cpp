// The floor under a runner that starts one thread per test: start and join
// THREAD_FLOOR_COUNT (default 1,000) empty threads with default attributes,
// THREAD_FLOOR_IN_FLIGHT (default 2) in flight at a time, joining the oldest one
// before starting the next.
#include <pthread.h>

#include <cstdio>
#include <vector>

#include "bench/cpu_work.h"

namespace {

void* empty_thread(void*) { return nullptr; }

}  // namespace

int main() {
  const long count = bench::count_setting("THREAD_FLOOR_COUNT", 1000);
  const long in_flight_count = bench::count_setting("THREAD_FLOOR_IN_FLIGHT", 2);
  if (count < 0 || in_flight_count < 1) return 1;
  std::vector<pthread_t> in_flight(static_cast<std::size_t>(in_flight_count));
  const auto slot = [&](long index) -> pthread_t& {
    return in_flight[static_cast<std::size_t>(index % in_flight_count)];
  };
  long started = 0;
  for (; started < count && started < in_flight_count; ++started) {
    if (pthread_create(&slot(started), nullptr, empty_thread, nullptr) != 0) return 1;
  }
  for (long joined = 0; joined < count; ++joined) {
    pthread_join(slot(joined), nullptr);
    if (started < count) {
      if (pthread_create(&slot(started), nullptr, empty_thread, nullptr) != 0) return 1;
      ++started;
    }
  }
  std::puts("done");
  return 0;
}
