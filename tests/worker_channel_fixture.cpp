// Tests that lie to their worker's runner or leave things behind in it: they find the
// worker's channel (the one stream socket at descriptor 10 or above) and its state
// page (mapped from the memory file named testrun-worker-state), write results of
// their own there or wreck the page, and then fail or abort; or they pass and leave a
// thread that aborts a moment later, or a helper process running. Each test notes
// each run of itself in a folder, so that a driver can count how often it ran; the
// test `passes` runs after each of the others to show that no lie or leftover of an
// earlier test changes its result.
//
// Settings of this fixture's own:
//   CHANNEL_FIXTURE_FOLDER  the folder in which each run of a test leaves a line
//   CHANNEL_FIXTURE_HELPER  a file in which leaves_a_helper writes its helper's pid
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/process/child_result.h"
#include "testrun/process/worker_messages.h"
#include "testrun/run/entry.h"

namespace {

// Leaves one line for this run of `test` in the folder, when one is named.
void note_run(const char* test) {
  const char* folder = std::getenv("CHANNEL_FIXTURE_FOLDER");  // NOLINT(concurrency-mt-unsafe): read only
  if (folder == nullptr || *folder == '\0') return;
  std::ofstream runs(std::string(folder) + "/" + test, std::ios::app);
  runs << "ran\n";
}

// The worker's channel: the one stream socket at descriptor 10 or above.
int channel() {
  for (int fd = 10; fd < 1024; ++fd) {
    struct stat status {};
    int type = 0;
    socklen_t size = sizeof type;
    if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM) {
      return fd;
    }
  }
  testrun::fail("no channel found: run this under TESTRUN_ISOLATION=worker");
}

// The first word of the state page: the sequence number of the run going on.
std::uint64_t* state_word() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("memfd:testrun-worker-state") == std::string::npos) continue;
    const std::uintptr_t address = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    // The address where the page is mapped, as a pointer.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return reinterpret_cast<std::uint64_t*>(address);
  }
  testrun::fail("no state page found: run this under TESTRUN_ISOLATION=worker");
}

void send(const std::string& bytes) {
  testrun::check(::write(channel(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
                 "the forged bytes were written whole");
}

// A passing result for the run going on, as the worker would report it.
std::string forged_pass() {
  return testrun::encode_worker_report(*state_word(), testrun::encode_child_result(testrun::ChildResult{}));
}

void forges_a_pass_then_fails() {
  note_run("forges_a_pass_then_fails");
  send(forged_pass());
  testrun::fail("the real outcome: failed");
}

void forges_a_pass_then_aborts() {
  note_run("forges_a_pass_then_aborts");
  send(forged_pass());
  std::abort();
}

void forges_two_results() {
  note_run("forges_two_results");
  send(forged_pass() + forged_pass());
  testrun::fail("the real outcome: failed");
}

void writes_garbage_then_passes() {
  note_run("writes_garbage_then_passes");
  send("not a report from the worker, but long enough for a head\n");
}

void zeroes_the_state_page_then_aborts() {
  note_run("zeroes_the_state_page_then_aborts");
  *state_word() = 0;
  std::abort();
}

// Passes, leaving a thread that aborts the process a moment later.
void leaves_a_thread_that_aborts() {
  note_run("leaves_a_thread_that_aborts");
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::cout << "the leftover thread aborts\n";
    std::abort();
  }).detach();
}

// Passes, leaving a helper process (in its own process group) that would run for a
// minute.
void leaves_a_helper() {
  note_run("leaves_a_helper");
  const pid_t helper = ::fork();
  if (helper == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    _exit(0);
  }
  testrun::check(helper > 0, "fork succeeded");
  const char* file = std::getenv("CHANNEL_FIXTURE_HELPER");  // NOLINT(concurrency-mt-unsafe): read only
  if (file != nullptr && *file != '\0') std::ofstream(file) << helper << "\n";
}

// Takes a while, so that the runner can be stopped while it runs.
void waits() {
  note_run("waits");
  std::this_thread::sleep_for(std::chrono::seconds(30));
}

// Passes after a second, in which a thread an earlier test left may crash its worker.
void passes_after_a_while() {
  note_run("passes_after_a_while");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::cout << "the innocent test passes after a while\n";
}

void passes() {
  note_run("passes");
  std::cout << "the innocent test passes\n";
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("forges_a_pass_then_aborts", forges_a_pass_then_aborts),
    testrun::test_case("forges_a_pass_then_fails", forges_a_pass_then_fails),
    testrun::test_case("forges_two_results", forges_two_results),
    testrun::test_case("leaves_a_helper", leaves_a_helper),
    testrun::test_case("leaves_a_thread_that_aborts", leaves_a_thread_that_aborts),
    testrun::test_case("passes", passes),
    testrun::test_case("passes_after_a_while", passes_after_a_while),
    testrun::test_case("waits", waits),
    testrun::test_case("writes_garbage_then_passes", writes_garbage_then_passes),
    testrun::test_case("zeroes_the_state_page_then_aborts", zeroes_the_state_page_then_aborts),
};

}  // namespace

int main() { testrun::run_registry(registry); }
