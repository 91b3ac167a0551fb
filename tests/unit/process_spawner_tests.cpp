// Tests of the spawner that forks test processes: the messages between it and the
// runner (refused when short, long, out of range or without their descriptors),
// and round trips through a real spawner whose tests pass, exit, crash, write
// output, hang until signalled, one that is asked for a test it does not have, and
// one that is stopped.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/owned_fd.h"
#include "testrun/isolation/process_spawner.h"
#include "testrun/process/child_result.h"
#include "testrun/process/spawner_messages.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::OwnedFd;
using testrun::RequestError;
using testrun::SignalRequest;
using testrun::SpawnReply;
using testrun::SpawnRequest;
using testrun::StartRequest;

// The decoded request in one line, or "refused: <reason>".
std::string decoded(std::span<const unsigned char> bytes, std::size_t fds, std::size_t tests) {
  auto result = testrun::decode_spawn_request(bytes, fds, tests);
  if (const auto* error = std::get_if<RequestError>(&result)) return "refused: " + error->reason;
  const auto& request = std::get<SpawnRequest>(result);
  if (const auto* start = std::get_if<StartRequest>(&request)) {
    return "start " + std::to_string(start->index) + (start->hint_shown ? " hint" : "") +
           (start->output_captured ? " captured" : "") + (start->from_program_file ? " from-file" : "") +
           (start->worker ? " worker" : "");
  }
  if (std::holds_alternative<testrun::SiblingRequest>(request)) return "sibling";
  const auto& signal = std::get<SignalRequest>(request);
  return "signal " + std::to_string(signal.pid) + " " + std::to_string(signal.signal_number);
}

// Copies the encoded bytes into a vector, so that requests, shortened ones and lengthened ones can
// stand in the same table of cases.
std::vector<unsigned char> encoded(const SpawnRequest& request) {
  const auto bytes = testrun::encode_spawn_request(request);
  return {bytes.begin(), bytes.end()};
}

// A request with one field overwritten at `offset`.
template <class T>
std::vector<unsigned char> with_field(std::vector<unsigned char> bytes, std::size_t offset, T value) {
  // The type of the value sets how many bytes are replaced: std::uint32_t{9} overwrites 4,
  // std::uint64_t{5} overwrites 8. Offset plus size must stay within the message, as nothing here
  // checks it. The vector came in by value, so the caller's message is unchanged.
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

void requests_read_back_or_are_refused() {
  const auto start = encoded(StartRequest{4, true, true});
  const auto quiet = encoded(StartRequest{0, false, false});
  const auto from_file = encoded(StartRequest{2, false, true, true});
  const auto worker = encoded(StartRequest{2, false, true, false, true});
  const auto signal = encoded(SignalRequest{1234, SIGKILL});
  const auto sibling = encoded(testrun::SiblingRequest{});
  auto longer = start;
  longer.push_back(0);
  struct Case {
    std::vector<unsigned char> bytes;
    std::size_t fds;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {start, 3, "start 4 hint captured"},
      {quiet, 4, "start 0"},
      {from_file, 3, "start 2 captured from-file"},
      {worker, 3, "start 2 captured worker"},
      {with_field(worker, 4, std::uint32_t{9}), 4, "start 2 hint worker"},
      {with_field(worker, 4, std::uint32_t{14}), 3, "start 2 captured from-file worker"},
      {signal, 0, "signal 1234 9"},
      {{}, 0, "refused: a request of 0 bytes"},
      {std::vector(start.begin(), start.end() - 1), 3, "refused: a request of 23 bytes"},
      {longer, 3, "refused: a request of 25 bytes"},
      {start, 2, "refused: a start request with 2 descriptors"},
      {quiet, 3, "refused: a start request with 3 descriptors"},
      {quiet, 2, "refused: a start request with 2 descriptors"},
      {start, 0, "refused: a start request with 0 descriptors"},
      {with_field(start, 8, std::uint64_t{5}), 3, "refused: no test at index 5"},
      {with_field(start, 8, ~std::uint64_t{0}), 3, "refused: no test at index 18446744073709551615"},
      {with_field(start, 4, std::uint32_t{16}), 3, "refused: unknown flags"},
      {with_field(start, 4, std::uint32_t{0x80000006}), 3, "refused: unknown flags"},
      {with_field(start, 0, std::uint32_t{4}), 3, "refused: a request of kind 4"},
      {with_field(start, 0, std::uint32_t{0}), 3, "refused: a request of kind 0"},
      {signal, 1, "refused: a signal request with descriptors"},
      {with_field(signal, 16, std::int32_t{0}), 0, "refused: a signal for process 0"},
      {with_field(signal, 16, std::int32_t{-1}), 0, "refused: a signal for process -1"},
      {with_field(signal, 20, std::int32_t{0}), 0, "refused: signal 0"},
      {with_field(signal, 20, std::int32_t{65}), 0, "refused: signal 65"},
      {with_field(signal, 8, std::uint64_t{1}), 0, "refused: unknown flags"},
      {sibling, 1, "sibling"},
      {sibling, 0, "refused: a sibling request with 0 descriptors"},
      {sibling, 2, "refused: a sibling request with 2 descriptors"},
      {with_field(sibling, 4, std::uint32_t{1}), 1, "refused: unknown flags"},
      {with_field(sibling, 8, std::uint64_t{1}), 1, "refused: unknown flags"},
      {with_field(sibling, 16, std::int32_t{7}), 1, "refused: unknown flags"},
  };
  for (const Case& c : cases) check_eq(decoded(c.bytes, c.fds, 5), c.expected);
}

// A reply carries the process id at offset 0 and the error number at offset 4, both 32-bit.
void replies_read_back_or_are_refused() {
  // A started process, an error, and a reply with neither: a process id of 0 with error 0 is valid
  // too.
  for (const SpawnReply reply : {SpawnReply{4321, 0}, SpawnReply{0, EAGAIN}, SpawnReply{0, 0}}) {
    const auto bytes = testrun::encode_spawn_reply(reply);
    auto back = testrun::decode_spawn_reply(bytes);
    // Checked before the std::get calls below, which would throw if the decoder had handed back an
    // error.
    check(std::holds_alternative<SpawnReply>(back), "the reply decodes");
    check_eq(std::get<SpawnReply>(back).pid, reply.pid);
    check_eq(std::get<SpawnReply>(back).error_number, reply.error_number);
  }
  const auto good = testrun::encode_spawn_reply(SpawnReply{4321, 0});
  // Wrong lengths come first. The nine zero bytes would read as the valid reply {0, 0} but for
  // their length. Then a process id together with an error, 4321 with EAGAIN, which contradict
  // each other, and last a negative process id and a negative error number.
  const std::vector<std::vector<unsigned char>> refused = {
      {},
      std::vector<unsigned char>(good.begin(), good.end() - 1),
      std::vector<unsigned char>(9, 0),
      with_field(std::vector<unsigned char>(good.begin(), good.end()), 4, std::int32_t{EAGAIN}),
      with_field(std::vector<unsigned char>(good.begin(), good.end()), 0, std::int32_t{-5}),
      with_field(std::vector<unsigned char>(good.begin(), good.end()), 4, std::int32_t{-1}),
  };
  for (const auto& bytes : refused) {
    check(std::holds_alternative<RequestError>(testrun::decode_spawn_reply(bytes)), "the reply is refused");
  }
}

// The tests the spawner below forks. They write through the raw descriptors: the
// stream objects of this program are its runner's.
void writes_and_passes() {
  // Each text is 10 bytes with its line break. The casts drop the results on purpose: a lost write
  // shows up as missing output in the test that reads the pipe.
  static_cast<void>(::write(STDOUT_FILENO, "to stdout\n", 10));
  static_cast<void>(::write(STDERR_FILENO, "to stderr\n", 10));
}
// _exit ends the process inside the test body, so nothing after the body runs and the result pipe
// closes empty.
void exits_with_status_3() { _exit(3); }
void crashes() { std::raise(SIGSEGV); }
// pause returns after a handled signal, so the loop makes sure that the process stays until a
// signal ends it.
void waits_for_a_signal() {
  for (;;) ::pause();
}

// The position in this array is the index that start() is called with: 0 passes, 1 exits, 2
// crashes, 3 waits. Changing the order changes what the round trips below run, and
// index_of("crashes") is expected to be 2.
const testrun::TestDescriptor spawned_tests[] = {
    testrun::test_case("writes_and_passes", writes_and_passes),
    testrun::test_case("exits_with_status_3", exits_with_status_3),
    testrun::test_case("crashes", crashes),
    testrun::test_case("waits_for_a_signal", waits_for_a_signal),
};

// The ends are owned one by one, so that a test can close its write end and keep reading. A reader
// meets the end of the data once all copies of the write end are closed, those in other processes
// included.
struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

Pipe make_pipe() {
  int ends[2];
  // Checked before the array is used, since a failed pipe2 leaves it unset. O_CLOEXEC keeps the
  // ends out of a program started with exec; a plain fork still copies them.
  check_eq(::pipe2(ends, O_CLOEXEC), 0);
  return Pipe{OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// Blocks until all write ends are closed, so the caller must have closed its own first. An
// interrupted read is tried again; another error ends the reading with the text so far, just as
// the end of the data does.
std::string read_to_end(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// What the spawner reported for one started test: its output, its result frame and
// its wait status (as the bytes of the end pipe).
struct Ended {
  std::string output;
  std::string result;
  std::string status_bytes;
};

int status_of(const Ended& ended) {
  int status = -1;
  // The bytes must be one whole int before they are copied into one. A spawner that died leaves
  // none, so the test for that case looks at status_bytes itself.
  check_eq(ended.status_bytes.size(), sizeof status);
  std::memcpy(&status, ended.status_bytes.data(), sizeof status);
  return status;
}

// A started test whose pipes are still open on this side.
struct Started {
  pid_t pid = 0;
  OwnedFd pid_fd;
  Pipe output;
  Pipe result;
  Pipe end;
};

// Starts one test with fresh pipes and gives back the reading side. It checks that the start
// succeeded, so the tests that expect a refusal call start_test themselves.
Started start(testrun::ProcessSpawner& spawner, std::uint64_t index) {
  Started started{0, OwnedFd(), make_pipe(), make_pipe(), make_pipe()};
  // The same write end serves as standard output and standard error, so both texts arrive in one
  // pipe in the order they were written.
  const int output = started.output.write.get();
  testrun::SpawnedTest reply = spawner.start_test(StartRequest{index, false, true}, {output, output},
                                                  started.result.write.get(), started.end.write.get());
  check_eq(reply.error_number, 0);
  check(reply.pid > 0, "the reply names the process");
  started.pid = reply.pid;
  started.pid_fd = std::move(reply.pid_fd);
  // This side's write ends are closed once the reply is in. If one stayed open, read_to_end on
  // that pipe would never see the end and wait_for would hang.
  started.output.write.reset();
  started.result.write.reset();
  started.end.write.reset();
  return started;
}

// One spawner per round-trip test, each started by main() while this program still
// has one thread, as the runner starts its own: a process forked from a thread of a
// multi-threaded one may find locks held by threads it does not have (the thread
// sanitizer's own, for one).
std::shared_ptr<testrun::ProcessSpawner>
    spawners[7];  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
enum SpawnerFor {
  forks_tests,
  refuses_unknown,
  signals_children,
  is_gone,
  is_stopped,
  has_siblings,
  loses_ready
};

// Reads each pipe to its end, the status last. A status can be had only by reaping the process, so
// once one has been read the test is no longer the spawner's child. The signal test depends on
// that.
Ended wait_for(Started& started) {
  Ended ended;
  ended.output = read_to_end(started.output.read.get());
  ended.result = read_to_end(started.result.read.get());
  ended.status_bytes = read_to_end(started.end.read.get());
  return ended;
}

void spawner_forks_tests_and_reports_their_ends() {
  const auto& spawner = spawners[forks_tests];
  // Comes before the first use, because a spawner that could not be started is a null pointer in
  // the array.
  check(spawner != nullptr, "the spawner starts");
  check_eq(spawner->index_of("crashes"), std::optional<std::uint64_t>(2));
  // An unknown name gives an empty optional.
  check_eq(spawner->index_of("no_such_test"), std::optional<std::uint64_t>());

  // All three are started before the first is waited for, so the spawner has to take requests
  // while it has other children, and report each end on that child's own pipe.
  Started passing = start(*spawner, 0);
  Started exiting = start(*spawner, 1);
  Started crashing = start(*spawner, 2);
  const Ended passed = wait_for(passing);
  const Ended exited = wait_for(exiting);
  const Ended crashed = wait_for(crashing);

  check_eq(passed.output, std::string("to stdout\nto stderr\n"));
  // has_value comes first, as looking at failure needs a decoded result.
  const auto result = testrun::decode_child_result(passed.result);
  check(result.has_value() && !result->failure, "the passing test hands back a pass");
  // The exit code means something only for a process that exited, so WIFEXITED is asked first. The
  // crash below is tested with WIFSIGNALED in the same way.
  check(WIFEXITED(status_of(passed)) && WEXITSTATUS(status_of(passed)) == 0, "the passing test exits with 0");

  // The process ended inside its test body, before a result could be written.
  check_eq(exited.result, std::string());
  check(WIFEXITED(status_of(exited)) && WEXITSTATUS(status_of(exited)) == 3, "status 3 comes through");
  check_eq(crashed.result, std::string());
  check(WIFSIGNALED(status_of(crashed)) && WTERMSIG(status_of(crashed)) == SIGSEGV,
        "the crash comes through");
  // Each reply carries a process descriptor for the test's process, which reports its end.
  for (const Started* started : {&passing, &exiting, &crashing}) {
    check(started->pid_fd.get() >= 0, "the reply carries a process descriptor");
    pollfd ended{started->pid_fd.get(), POLLIN, 0};
    // A process descriptor becomes readable when its process ends. The time-out of 0 means that
    // poll does not wait: the statuses have been read, so the processes have ended and one ready
    // descriptor is expected at once.
    check_eq(::poll(&ended, 1, 0), 1);
  }
}

void a_stopped_spawner_fails_at_once() {
  const auto& spawner = spawners[is_stopped];
  check(spawner != nullptr, "the spawner starts");
  // Asked before the stop, so that the true seen later must come from the request made in between.
  check(!spawner->failed(), "a spawner that answers has not failed");
  // A process stopped by SIGSTOP still exists and keeps its descriptors open, so no end of file
  // tells the runner that answers have ceased.
  check_eq(::kill(spawner->pid(), SIGSTOP), 0);
  // The request is not left waiting for an answer that cannot come.
  Pipe output = make_pipe();
  Pipe result = make_pipe();
  Pipe end = make_pipe();
  const testrun::SpawnedTest reply =
      spawner->start_test(StartRequest{0, false, true}, {output.write.get(), output.write.get()},
                          result.write.get(), end.write.get());
  check_eq(reply.pid, 0);
  check(reply.error_number != 0, "the request fails");
  check(spawner->failed(), "the stopped spawner has failed");
  // The target is this very process, so a signal that got through would kill the test. EPIPE also
  // tells this failure from the ESRCH that a working spawner gives for a process that is not its
  // child.
  check_eq(spawner->signal(::getpid(), SIGKILL), EPIPE);
  // Stopping it ends it, stopped as it is.
  spawner->stop();
  check(spawner->failed(), "a stopped spawner stays failed");
}

void spawner_refuses_unknown_tests_and_goes_on() {
  const auto& spawner = spawners[refuses_unknown];
  check(spawner != nullptr, "the spawner starts");
  Pipe output = make_pipe();
  Pipe result = make_pipe();
  Pipe end = make_pipe();
  // The size of the array, 4, is the first index past its end.
  const testrun::SpawnedTest refused =
      spawner->start_test(StartRequest{std::size(spawned_tests), false, true},
                          {output.write.get(), output.write.get()}, result.write.get(), end.write.get());
  check_eq(refused.pid, 0);
  check_eq(refused.error_number, EINVAL);
  // The spawner kept none of the refused request's descriptors.
  output.write.reset();
  result.write.reset();
  end.write.reset();
  // Returning at all is half of the check: a write end still held by the spawner would keep this
  // read waiting. Empty text is the other half, since no process was started and there is no
  // status to report.
  check_eq(read_to_end(end.read.get()), std::string());
  check_eq(read_to_end(output.read.get()), std::string());

  // Uses the same spawner again, so the refusal must not have ended it.
  Started passing = start(*spawner, 0);
  check(WIFEXITED(status_of(wait_for(passing))), "a later request is served");
}

void spawner_signals_only_children_not_yet_reaped() {
  const auto& spawner = spawners[signals_children];
  check(spawner != nullptr, "the spawner starts");
  // Index 3 does not end by itself, so the signal has to be sent before wait_for is called.
  Started waiting = start(*spawner, 3);
  check_eq(spawner->signal(waiting.pid, SIGTERM), 0);
  const Ended ended = wait_for(waiting);
  check(WIFSIGNALED(status_of(ended)) && WTERMSIG(status_of(ended)) == SIGTERM, "the signal ends the test");
  // Reaped: its process id may belong to another process by now.
  check_eq(spawner->signal(waiting.pid, SIGKILL), ESRCH);
  // This process is alive but is not the spawner's child. If the spawner signalled it anyway,
  // SIGKILL would end the test run here.
  check_eq(spawner->signal(::getpid(), SIGKILL), ESRCH);
}

void requests_fail_once_the_spawner_is_gone() {
  const auto& spawner = spawners[is_gone];
  check(spawner != nullptr, "the spawner starts");
  // A test that waits is still running when its spawner is killed, so its end can be put down to
  // that.
  Started waiting = start(*spawner, 3);
  check_eq(::kill(spawner->pid(), SIGKILL), 0);
  // Its child ends with it, and the end pipe closes without a status.
  const Ended ended = wait_for(waiting);
  check_eq(ended.status_bytes, std::string());
  // The first request may be the one that finds the spawner gone and the second comes after a
  // failure; both must return with an error. Each attempt has fresh pipes.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Pipe output = make_pipe();
    Pipe result = make_pipe();
    Pipe end = make_pipe();
    const testrun::SpawnedTest reply =
        spawner->start_test(StartRequest{0, false, true}, {output.write.get(), output.write.get()},
                            result.write.get(), end.write.get());
    check_eq(reply.pid, 0);
    check(reply.error_number != 0, "the request fails");
  }
}

// Whether `pid` is a child of this process that has not been reaped.
bool is_my_child(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Whether the pipe's read end sees its end within a few seconds: no process holds
// its write end any longer.
bool closes_soon(int read_end) {
  pollfd ended{read_end, POLLIN, 0};
  if (::poll(&ended, 1, 5000) != 1) return false;
  char byte = 0;
  return ::read(read_end, &byte, 1) == 0;
}

void a_sibling_is_started_beside_its_spawner_and_outlives_it() {
  const auto& spawner = spawners[has_siblings];
  check(spawner != nullptr, "the spawner starts");
  // A test still running under the spawner when the sibling is copied from it.
  Started waiting = start(*spawner, 3);
  const std::shared_ptr<testrun::ProcessSpawner> sibling = spawner->start_sibling();
  check(sibling != nullptr, "the sibling starts");
  check(sibling->pid() != spawner->pid(), "the sibling is a process of its own");
  check(is_my_child(sibling->pid()), "the sibling is this process's child, as its spawner is");
  check_eq(sibling->index_of("crashes"), std::optional<std::uint64_t>(2));

  // The spawner ends, and its test with it: the sibling kept nothing of that test.
  check_eq(::kill(spawner->pid(), SIGKILL), 0);
  check(closes_soon(waiting.end.read.get()), "the spawner's test ends with it, its end pipe held by none");
  for (int attempt = 0; attempt < 500 && !spawner->failed(); ++attempt) ::usleep(10'000);
  check(spawner->failed(), "the killed spawner has failed");

  // The sibling goes on serving, and a sibling of the sibling serves as well.
  check(!sibling->failed(), "the sibling lives on");
  const std::shared_ptr<testrun::ProcessSpawner> next = sibling->start_sibling();
  check(next != nullptr && is_my_child(next->pid()), "a sibling's sibling is this process's child too");
  for (testrun::ProcessSpawner* serving : {sibling.get(), next.get()}) {
    for (int round = 0; round < 3; ++round) {  // the first forked when asked, the others ahead
      Started passing = start(*serving, 0);
      Started crashing = start(*serving, 2);
      const Ended passed = wait_for(passing);
      const Ended crashed = wait_for(crashing);
      check_eq(passed.output, std::string("to stdout\nto stderr\n"));
      check(WIFEXITED(status_of(passed)) && WEXITSTATUS(status_of(passed)) == 0,
            "the passing test exits with 0");
      check(WIFSIGNALED(status_of(crashed)) && WTERMSIG(status_of(crashed)) == SIGSEGV,
            "the crash comes through");
    }
  }
  check(spawner->start_sibling() == nullptr, "a spawner that has failed starts no sibling");
}

// Whether `pid` is gone (ended and reaped) within a few seconds.
bool is_gone_soon(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid);
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::access(path.c_str(), F_OK) != 0) return true;
    ::usleep(10'000);
  }
  return false;
}

// The process ids of `pid`'s children, as the system lists them.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  check(file.get() >= 0, "the system lists a process's children");
  const std::string text = read_to_end(file.get());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::string number = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!number.empty()) children.push_back(static_cast<pid_t>(std::stoi(number)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return children;
}

void a_process_forked_ahead_and_killed_is_replaced() {
  const auto& spawner = spawners[loses_ready];
  check(spawner != nullptr, "the spawner starts");
  Started first = start(*spawner, 0);
  check(WIFEXITED(status_of(wait_for(first))), "the first test runs");
  // Once the first has been reaped, the one child left is the process forked ahead.
  std::vector<pid_t> children;
  for (int attempt = 0; attempt < 500 && children.size() != 1; ++attempt) {
    children = children_of(spawner->pid());
    if (children.size() != 1) ::usleep(10'000);
  }
  check_eq(children.size(), std::size_t{1});
  check(children.front() != first.pid, "the child left is not the test that ran");
  check_eq(::kill(children.front(), SIGKILL), 0);
  // Once its spawner has reaped it: a process is a zombie while its last threads
  // (a sanitizer's, say) still hold its descriptors.
  check(is_gone_soon(children.front()), "the killed process is reaped");
  // Whether the spawner has noticed yet or not, the next test runs, in a process of
  // its own: not the killed one.
  Started next = start(*spawner, 1);
  check(next.pid != children.front(), "the next test does not go to the killed process");
  const Ended ended = wait_for(next);
  check(WIFEXITED(status_of(ended)) && WEXITSTATUS(status_of(ended)) == 3, "the next test runs and exits");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_process_forked_ahead_and_killed_is_replaced",
                       a_process_forked_ahead_and_killed_is_replaced),
    testrun::test_case("a_sibling_is_started_beside_its_spawner_and_outlives_it",
                       a_sibling_is_started_beside_its_spawner_and_outlives_it),
    testrun::test_case("a_stopped_spawner_fails_at_once", a_stopped_spawner_fails_at_once),
    testrun::test_case("replies_read_back_or_are_refused", replies_read_back_or_are_refused),
    testrun::test_case("requests_fail_once_the_spawner_is_gone", requests_fail_once_the_spawner_is_gone),
    testrun::test_case("requests_read_back_or_are_refused", requests_read_back_or_are_refused),
    testrun::test_case("spawner_forks_tests_and_reports_their_ends",
                       spawner_forks_tests_and_reports_their_ends),
    testrun::test_case("spawner_refuses_unknown_tests_and_goes_on",
                       spawner_refuses_unknown_tests_and_goes_on),
    testrun::test_case("spawner_signals_only_children_not_yet_reaped",
                       spawner_signals_only_children_not_yet_reaped),
};

}  // namespace

int main() {
  // All spawners must exist before run_registry, which may start threads. One that fails to start
  // is not reported here but by the check at the start of the test that uses it.
  for (auto& spawner : spawners) spawner = testrun::ProcessSpawner::start(spawned_tests);
  testrun::run_registry(registry);
}
