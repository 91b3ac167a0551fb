// A stand-in, written here, for a suite of several programs whose tests assume
// they run one at a time: each test takes a file of a fixed name in GoogleTest's
// temporary folder (testing::TempDir(), from TEST_TMPDIR or /tmp), works with it for
// a while and removes it. Run serially they pass; run as GoogleTest's shards at once
// (which share the temporary folder), tests of different processes find the name
// taken, or their content changed, and fail. Built twice, as two programs whose
// suites are named by SUITE_NAME. FIXED_NAMES_WORK_MS sets each test's time (50 ms).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace {

std::chrono::milliseconds work_time() {
  const char* text = std::getenv("FIXED_NAMES_WORK_MS");
  return std::chrono::milliseconds(text != nullptr ? std::atol(text) : 50);
}

// Takes the fixed name, writes `who` into it, waits, reads it back and removes it.
void use_fixed_name(const std::string& who) {
  const std::string path = testing::TempDir() + "fixed_names_work_file";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path << " is taken: " << std::generic_category().message(errno);
  ASSERT_EQ(::write(fd, who.data(), who.size()), static_cast<ssize_t>(who.size()));
  std::this_thread::sleep_for(work_time());
  char back[64] = {};
  const ssize_t got = ::pread(fd, back, sizeof back - 1, 0);
  ::close(fd);
  ::unlink(path.c_str());
  EXPECT_EQ(std::string(back, got > 0 ? static_cast<std::size_t>(got) : 0), who);
}

#define FIXED_NAME_TEST(number) \
  TEST(SUITE_NAME, Test##number) { use_fixed_name(#number + std::to_string(::getpid())); }

FIXED_NAME_TEST(0)
FIXED_NAME_TEST(1)
FIXED_NAME_TEST(2)
FIXED_NAME_TEST(3)
FIXED_NAME_TEST(4)
FIXED_NAME_TEST(5)
FIXED_NAME_TEST(6)
FIXED_NAME_TEST(7)

}  // namespace
