// A program that, while it starts, loads two libraries whose tests register
// themselves (tests/plugin_tests.cpp) and unloads the first again: the run must
// neither see that library's tests nor touch its memory.
#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "testrun/testrun.h"

TESTRUN_TEST(from_the_program) { std::cout << "a test of the program\n"; }

namespace {

void* load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::cerr << "cannot load " << path << ": " << dlerror() << '\n';
    _exit(2);
  }
  return library;
}

// After the registration above, so the list runs: program, unloaded, kept.
const bool loaded = [] {
  void* unloaded = load(UNLOADED_PLUGIN);
  load(KEPT_PLUGIN);
  if (dlclose(unloaded) != 0) {
    std::cerr << "cannot unload " << UNLOADED_PLUGIN << '\n';
    _exit(2);
  }
  return true;
}();

}  // namespace
