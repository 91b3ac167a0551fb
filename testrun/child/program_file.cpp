/*
 * Builds the arguments, environment and descriptor layout for a fresh copy of the running program
 * and starts it with posix_spawn. ProgramFile::of_this_process takes a snapshot that the starting
 * functions reuse; each of them records its descriptor moves in a SpawnActions first, then hands
 * its settings and arguments to spawn, which adds the parent's process id. The settings present
 * tell the new process its role: a test name with a result descriptor, a result descriptor alone,
 * or a spawner socket. A failure at any of these steps comes back as an error number with pid 0.
 */
#include "testrun/child/program_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "testrun/child/isolated_child.h"
#include "testrun/core/owned_fd.h"
#include "testrun/core/process_arguments.h"
#include "testrun/process/private_descriptor.h"

namespace testrun {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string executable_path() {
  // The link still leads to this program when the new process resolves it, since until exec that
  // process runs the same file. It also holds after a change of directory, which a relative first
  // argument would not.
  if (::access("/proc/self/exe", X_OK) == 0) return "/proc/self/exe";
  const std::vector<std::string> arguments = process_arguments();
  return arguments.empty() ? std::string() : arguments.front();
}

// The file actions of one posix_spawn, destroyed with it.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would destroy the same file actions twice.
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // Puts `fd` at `target` in the new process (without close-on-exec). Descriptors
  // below the private ones move above them first, so that no descriptor put in
  // place is overwritten by another; one already at `target` must move anyway
  // (dup2 onto itself would keep its close-on-exec flag). Answers 0 or the errno.
  int place(int fd, int target) {
    // For output 5 and error 1, the plain actions dup2(5, 1) and dup2(1, 2) would send both
    // streams to 5. Copying 1 upwards first keeps its original target reachable for the second
    // action.
    if (fd < lowest_private_descriptor) {
      OwnedFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, lowest_private_descriptor));
      if (!copy && fd == target) return errno;
      if (copy) {
        fd = copy.get();
        // The recorded dup2 runs only inside posix_spawn, so the copy must stay open until then;
        // it is closed with this object. In the new process its close-on-exec flag removes it.
        moved_.push_back(std::move(copy));
      }
    }
    return posix_spawn_file_actions_adddup2(&actions_, fd, target);
  }
  // The file is opened in the new process, so the caller's own `target` stays as it is.
  int open_nowhere(int target) {
    return posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<OwnedFd> moved_;
};

SpawnedProcess spawn(const ProgramFile& program, SpawnActions& actions, bool own_group,
                     std::vector<std::string> settings, std::vector<std::string> arguments) {
  std::vector<std::string> environment = program.environment;
  for (std::string& setting : settings) environment.push_back(std::move(setting));
  // The child compares this id with its getppid(), so it must be that of the process calling
  // posix_spawn.
  environment.push_back(std::string(child_env::parent) + "=" + std::to_string(::getpid()));
  // These pointers lead into the strings of `environment`, which must not grow or change from here
  // until posix_spawn returns. The same holds for `argv` and `arguments`.
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  const int error =
      ::posix_spawn(&pid, program.path.c_str(), actions.get(), &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return SpawnedProcess{0, error};
  return SpawnedProcess{pid, 0};
}

}  // namespace

ProgramFile ProgramFile::of_this_process() {
  ProgramFile program;
  program.path = executable_path();
  const std::vector<std::string> arguments = process_arguments();
  program.first_argument = arguments.empty() ? program.path : arguments.front();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // A setting left over from this process's own start could change the role of the next one: an
    // old test name would turn a worker into a test process.
    if (!starts_with(*entry, child_env::prefix)) program.environment.emplace_back(*entry);
  }
  return program;
}

namespace {

// Puts a test process's streams and result descriptor in place; answers 0 or the errno.
int place_test_descriptors(SpawnActions& actions, TestStreams streams, int result_fd) {
  // A negative stream adds no action, so the new process inherits the caller's descriptor.
  if (streams.output >= 0) {
    if (const int error = actions.place(streams.output, STDOUT_FILENO); error != 0) return error;
  }
  if (streams.error >= 0) {
    if (const int error = actions.place(streams.error, STDERR_FILENO); error != 0) return error;
  }
  return actions.place(result_fd, child_result_descriptor);
}

}  // namespace

SpawnedProcess spawn_test_process(const ProgramFile& program, std::string_view test_name, TestStreams streams,
                                  int result_fd, bool hint_shown) {
  SpawnActions actions;
  if (const int error = place_test_descriptors(actions, streams, result_fd); error != 0)
    return SpawnedProcess{0, error};
  std::vector<std::string> settings = {
      std::string(child_env::test) + "=" + std::string(test_name),
      std::string(child_env::result_fd) + "=" + std::to_string(child_result_descriptor),
  };
  // The reader takes only "1" as true, so leaving the setting out means false.
  if (hint_shown) settings.push_back(std::string(child_env::hint_shown) + "=1");
  // The `--` keeps a test name that starts with a dash from looking like an option.
  return spawn(program, actions, true, std::move(settings),
               {program.first_argument, "--exact", "--", std::string(test_name)});
}

SpawnedProcess spawn_worker_process(const ProgramFile& program, TestStreams streams, int channel_fd) {
  SpawnActions actions;
  if (const int error = place_test_descriptors(actions, streams, channel_fd); error != 0)
    return SpawnedProcess{0, error};
  // A result descriptor and no test make a worker; it takes no arguments either: its
  // tests come through its channel.
  std::vector<std::string> settings = {
      std::string(child_env::result_fd) + "=" + std::to_string(child_result_descriptor),
  };
  return spawn(program, actions, true, std::move(settings), {program.first_argument});
}

SpawnedProcess spawn_spawner_process(const ProgramFile& program, int socket_fd) {
  SpawnActions actions;
  if (const int error = actions.place(socket_fd, child_spawner_descriptor); error != 0)
    return SpawnedProcess{0, error};
  if (const int error = actions.open_nowhere(STDOUT_FILENO); error != 0) return SpawnedProcess{0, error};
  if (const int error = actions.open_nowhere(STDERR_FILENO); error != 0) return SpawnedProcess{0, error};
  std::vector<std::string> settings = {
      std::string(child_env::spawner) + "=" + std::to_string(child_spawner_descriptor),
  };
  // Unlike test and worker processes, a spawner stays in its starter's process group.
  return spawn(program, actions, false, std::move(settings), {program.first_argument});
}

}  // namespace testrun
