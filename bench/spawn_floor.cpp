// The floor under a runner that starts one process per test: fork and exec this
// program as a child that exits at once, SPAWN_FLOOR_COUNT (default 1,000) times,
// SPAWN_FLOOR_IN_FLIGHT (default 2) children at a time, starting the next as soon
// as any child has been reaped.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/cpu_work.h"

namespace {

constexpr const char* child_argument = "--exit-at-once";

// One child: fork, then exec this very program with the argument that ends it.
bool start_child(char* self) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    char* argv[] = {self, const_cast<char*>(child_argument), nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], child_argument) == 0) return 0;
  const long count = bench::count_setting("SPAWN_FLOOR_COUNT", 1000);
  const long in_flight = bench::count_setting("SPAWN_FLOOR_IN_FLIGHT", 2);
  if (count < 0 || in_flight < 1) return 1;
  long started = 0;
  for (; started < count && started < in_flight; ++started) {
    if (!start_child(argv[0])) return 1;
  }
  for (long reaped = 0; reaped < count; ++reaped) {
    int status = 0;
    if (wait(&status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    if (started < count) {
      if (!start_child(argv[0])) return 1;
      ++started;
    }
  }
  std::puts("done");
  return 0;
}
