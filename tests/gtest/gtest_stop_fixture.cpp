// A GoogleTest program whose one test hangs, with a child of its own that hangs in
// its process group: what must end when the `testrun` program running it is killed.
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(Stays, HangsWithAChild) {
  if (fork() == 0) {
    while (true) pause();
  }
  while (true) pause();
}

}  // namespace
