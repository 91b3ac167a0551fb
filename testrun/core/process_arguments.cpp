#include "testrun/core/process_arguments.h"

#include <fstream>
#include <iterator>

namespace testrun {
namespace {

// The C library hands every .init_array function the program's argc and argv
// before static constructors run; the runner keeps them for its entry.
int saved_argc = 0;
char** saved_argv = nullptr;

void save_process_arguments(int argc, char** argv, char** /*environment*/) {
  saved_argc = argc;
  saved_argv = argv;
}

[[gnu::section(".init_array"),
  gnu::used]] void (*const save_arguments_at_start)(int, char**, char**) = save_process_arguments;

// Fallback where the C library does not pass the arguments: the kernel's copy.
std::vector<std::string> arguments_from_proc() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::string current;
  for (const char c : all) {
    if (c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  return arguments;
}

}  // namespace

std::vector<std::string> process_arguments() {
  if (saved_argv == nullptr) return arguments_from_proc();
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(saved_argc));
  for (int i = 0; i < saved_argc && saved_argv[i] != nullptr; ++i) arguments.emplace_back(saved_argv[i]);
  return arguments;
}

}  // namespace testrun
