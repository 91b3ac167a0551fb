#include "testrun/isolation/worker_handle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <span>

#include "testrun/core/cpu_placement.h"
#include "testrun/isolation/started_process.h"
#include "testrun/isolation/test_process.h"
#include "testrun/isolation/worker_pool.h"
#include "testrun/process/descriptor_passing.h"

namespace testrun {
namespace {

// How long a worker told to end may take before it is killed, and how long it may
// take to be gone after that.
constexpr int end_wait_ms = 1000;
constexpr int kill_wait_ms = 5000;

// Whether `fd` became readable within `wait_ms`.
bool readable_within(int fd, int wait_ms) {
  pollfd watched{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, wait_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

bool make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

std::variant<std::unique_ptr<WorkerHandle>, int> WorkerHandle::start(ProcessLauncher& launcher,
                                                                     const Start& how) {
  OwnedFd output_read;
  OwnedFd output_write;
  if (how.capture) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    output_read.reset(ends[0]);
    output_write.reset(ends[1]);
    if (!make_non_blocking(output_read.get())) return errno;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  OwnedFd ours(ends[0]);
  OwnedFd theirs(ends[1]);
  // The runner's ends never wait; the worker's end does.
  if (!make_non_blocking(ours.get())) return errno;
  // Without a page (no memory files here) every run counts as started.
  auto page = WorkerStatePage::create();

  auto started = launcher.start_worker(output_write.get(), theirs.get(), how.apart, how.lane);
  if (const int* error = std::get_if<int>(&started)) return *error;
  std::unique_ptr<WorkerHandle> worker(
      new WorkerHandle(std::get<std::shared_ptr<StartedProcess>>(std::move(started)), std::move(ours),
                       std::move(output_read), page ? std::optional(std::move(page->first)) : std::nullopt));
  // The ends the worker holds are its own now.
  output_write.reset();
  theirs.reset();

  if (how.release_to != nullptr) how.release_to->release_process(worker->pid());
  const auto setup = encode_worker_order(WorkerSetup{how.keep_on_processor});
  const int page_fd = page ? page->second.get() : -1;
  const int error =
      send_packet(worker->channel(), setup, page ? std::span(&page_fd, 1) : std::span<const int>());
  if (error != 0) return error;  // the worker is ended and reaped as it goes
  return worker;
}

WorkerHandle::WorkerHandle(std::shared_ptr<StartedProcess> process, OwnedFd channel, OwnedFd output,
                           std::optional<WorkerStatePage> state)
    : process_(std::move(process)),
      channel_(std::move(channel)),
      output_(std::move(output)),
      state_(std::move(state)),
      reports_(longest_worker_frame) {}

WorkerHandle::~WorkerHandle() { finish(); }

pid_t WorkerHandle::pid() const { return process_->pid(); }

bool WorkerHandle::send(const WorkerRun& run) { return send_order(run); }

bool WorkerHandle::place(int keep_on_processor) { return send_order(WorkerPlace{keep_on_processor}); }

bool WorkerHandle::send_order(const WorkerOrder& order) {
  if (!channel_) return false;
  const auto bytes = encode_worker_order(order);
  for (;;) {
    const ssize_t sent = ::send(channel_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent) == bytes.size();
    if (errno != EINTR) return false;
  }
}

bool WorkerHandle::has_started(std::uint64_t sequence) const {
  if (!state_) return true;
  // The worker has marked the run before, so the page holds the one before it or
  // this one; anything else is the work of a test, which ran to do it.
  return state_->started() != sequence - 1;
}

bool WorkerHandle::ended() const {
  const int end = process_->end_descriptor();
  return end >= 0 && readable_within(end, 0);
}

std::optional<int> WorkerHandle::reap() {
  reaped_ = true;
  return process_->wait_status();
}

void WorkerHandle::finish() {
  if (reaped_) return;
  channel_.reset();
  const int end = process_->end_descriptor();
  if (end < 0 || !readable_within(end, end_wait_ms)) {
    process_->signal(SIGKILL);
    // Without a way to wait with a limit, reap() waits for the killed process.
    if (end >= 0 && !readable_within(end, kill_wait_ms)) return;
  }
  // What the worker's tests left running in its group ends with it (the group's
  // number is not reused while the ended worker is not reaped).
  process_->signal_group(SIGKILL);
  static_cast<void>(reap());
}

}  // namespace testrun
