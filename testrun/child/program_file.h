#pragma once
// IWYU pragma: private
// Starting this program afresh from its file with posix_spawn: as a test process
// that runs one test, as a worker process that runs many, or as a spawner (see spawner_process.h). Either is
// told what to do through the child settings in its environment (see isolated_child.h).

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testrun {

// How to start this program again.
struct ProgramFile {
  std::string path;                      // the executable
  std::string first_argument;            // the program path this process was started with
  std::vector<std::string> environment;  // this process's, less the child settings

  static ProgramFile of_this_process();
};

// Where a test process's standard output and error go: the pipe that captures both,
// or the two descriptors the runner writes to itself; -1 keeps the starter's own.
struct TestStreams {
  int output = -1;
  int error = -1;
};

// A process started from the program file, or why none was.
struct SpawnedProcess {
  pid_t pid = 0;
  int error_number = 0;
};

// Starts a test process for `test_name` from `program`, leading a process group of
// its own, with `streams`, and its result going to `result_fd`; its parent is the
// calling process.
SpawnedProcess spawn_test_process(const ProgramFile& program, std::string_view test_name, TestStreams streams,
                                  int result_fd, bool hint_shown);

// Starts a worker process (see worker_process.h) from `program`, leading a process
// group of its own, with `streams`, and `channel_fd` as its channel to the runner;
// its parent is the calling process.
SpawnedProcess spawn_worker_process(const ProgramFile& program, TestStreams streams, int channel_fd);

// Starts a spawner from `program` that serves the requests arriving on `socket_fd`;
// its parent is the calling process, and its standard output and error go nowhere
// (it never writes to the console, and neither does what the program does before
// it reaches the runner).
SpawnedProcess spawn_spawner_process(const ProgramFile& program, int socket_fd);

}  // namespace testrun
