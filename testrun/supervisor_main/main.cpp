// The `testrun` program: runs other frameworks' test programs with the runner.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "testrun/supervisor/supervisor_entry.h"

int main(int argc, char** argv) {
  try {
    return testrun::run_supervised_programs(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 101;
  }
}
