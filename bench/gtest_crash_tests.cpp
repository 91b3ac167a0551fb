// GoogleTest's side of the crash comparison, for bench/gtest_programs.py:
// BENCH_GTEST_TESTS (default 1,000) trivial tests, of which every hundredth (from
// the 50th) crashes, by SIGSEGV and abort() in turn; with BENCH_CRASHES=0 those
// tests pass instead, which gives the same run without crashes. With
// BENCH_PROCESS_LOG set, each process of the program (a listing included) makes an
// empty file named after its id in that folder, so that process starts are
// counted whoever starts them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/cpu_work.h"

namespace {

bool crashes = true;

void log_process_start() {
  const char* folder = std::getenv("BENCH_PROCESS_LOG");
  if (folder == nullptr || *folder == '\0') return;
  const std::string path = std::string(folder) + "/" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

class CrashTest : public testing::Test {
 public:
  explicit CrashTest(long index) : index_(index) {}
  void TestBody() override {
    if (crashes && index_ % 100 == 50) {
      if (index_ % 200 == 50) {
        // A store through a pointer the compiler cannot see is null: a real SIGSEGV.
        int* volatile nowhere = nullptr;
        *nowhere = 1;
      }
      std::abort();
    }
    EXPECT_GE(index_, 0);
  }

 private:
  long index_;
};

}  // namespace

int main(int argc, char** argv) {
  log_process_start();
  testing::InitGoogleTest(&argc, argv);
  crashes = bench::count_setting("BENCH_CRASHES", 1) != 0;
  const long count = bench::count_setting("BENCH_GTEST_TESTS", 1000);
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "generated_%06ld", i);
    testing::RegisterTest("Crash", name, nullptr, nullptr, __FILE__, __LINE__,
                          [i]() -> testing::Test* { return new CrashTest(i); });
  }
  return RUN_ALL_TESTS();
}
