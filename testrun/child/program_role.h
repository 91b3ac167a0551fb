#pragma once
// IWYU pragma: private
// The role of this process, decided once as the program starts: the runner, or one of
// the processes the runner starts from the program file (a test process, a worker, a
// spawner), which the runner's settings to its children say.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "testrun/core/descriptor.h"
#include "testrun/core/environment.h"

namespace testrun {

namespace role {

// No setting to a child: this process runs the tests itself.
struct Runner {};
// Runs the test named `test` and hands its result to `result_fd`.
struct TestProcess {
  std::string test;
  int result_fd;
  bool hint_shown;
  std::optional<pid_t> parent;
};
// Runs the tests the runner sends on `channel`, one after another.
struct Worker {
  int channel;
  std::optional<pid_t> parent;
};
// Starts test processes and workers for the runner that asks on `socket`.
struct Spawner {
  int socket;
  std::optional<pid_t> parent;
};
// A child whose settings do not say what it is to do: it ends with `why`.
struct Unfit {
  std::string why;
  std::optional<pid_t> parent;
};

}  // namespace role

using ProgramRole = std::variant<role::Runner, role::TestProcess, role::Worker, role::Spawner, role::Unfit>;

// Reads this process's role from `env` (the settings of the runner to its children);
// when it is a child, removes those settings from the environment, so that programs
// its tests start do not take them as theirs.
ProgramRole read_program_role(const EnvLookup& env);

// Plays a child's role, on `registry` (the table of tests as given), and ends the
// process; returns at once when `role` is the runner's.
void play_child_role(const ProgramRole& role, std::span<const TestDescriptor> registry);

}  // namespace testrun
