#include "testrun/programs/program_process_registry.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "testrun/process/process_group.h"

namespace testrun {
namespace {

// How long the end waits for the killed leaders, so that none still writes into a
// folder that is being removed.
constexpr std::chrono::milliseconds leaders_end_wait{2000};

struct RecordedGroup {
  pid_t leader = -1;
  int pid_fd = -1;
};

struct Registry {
  std::mutex mutex;
  bool ending = false;
  std::vector<RecordedGroup> groups;
  std::vector<std::string> folders;
};

// The one registry of the process: a signal's end must reach every group that any
// thread started. Never destroyed, so that a normal exit on one thread while the
// end holds the lock on another finds it whole.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

void wait_for_leaders(const std::vector<RecordedGroup>& groups) {
  std::vector<pollfd> watched;
  for (const RecordedGroup& group : groups) {
    if (group.pid_fd >= 0) watched.push_back({group.pid_fd, POLLIN, 0});
  }
  const auto deadline = std::chrono::steady_clock::now() + leaders_end_wait;
  while (!watched.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) <= 0) return;
    std::erase_if(watched, [](const pollfd& entry) { return entry.revents != 0; });
  }
}

}  // namespace

bool record_program_group(pid_t leader, int pid_fd) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  if (state.ending) return false;
  state.groups.push_back({leader, pid_fd});
  return true;
}

void forget_program_group(pid_t leader) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  std::erase_if(state.groups, [leader](const RecordedGroup& group) { return group.leader == leader; });
}

bool record_worker_folder(const std::string& path) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  if (state.ending) return false;
  state.folders.push_back(path);
  return true;
}

void forget_worker_folder(const std::string& path) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  if (const auto found = std::find(state.folders.begin(), state.folders.end(), path);
      found != state.folders.end())
    state.folders.erase(found);
}

void end_every_program_process() {
  Registry& state = registry();
  // Held to the end: the threads that start, reap or clean up wait on it while the
  // process ends.
  state.mutex.lock();
  state.ending = true;
  for (const RecordedGroup& group : state.groups)
    static_cast<void>(signal_process_group(group.leader, SIGKILL));
  wait_for_leaders(state.groups);
  for (const std::string& folder : state.folders) {
    std::error_code ignored;
    // remove_all does not follow symbolic links a test left in the folder.
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace testrun
