#include "testrun/programs/batch_supervisor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "testrun/core/environment.h"
#include "testrun/core/owned_fd.h"
#include "testrun/isolation/process_judgement.h"
#include "testrun/programs/program_process.h"
#include "testrun/programs/program_process_registry.h"
#include "testrun/programs/seconds_text.h"

namespace testrun {
namespace {

// The system's text for an errno value, safely from any thread.
std::string error_text(int error) { return std::generic_category().message(error); }

// A folder of this worker's own, removed with what is in it when the run ends.
class TemporaryFolder {
 public:
  static std::optional<TemporaryFolder> make() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/testrun-program-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    // Recorded so that a signal that ends this process removes it too.
    if (!record_worker_folder(pattern)) {
      ::rmdir(pattern.c_str());
      errno = ECANCELED;
      return std::nullopt;
    }
    return TemporaryFolder(std::move(pattern));
  }
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    // remove_all does not follow symbolic links a test left in the folder.
    if (path_.empty()) return;
    std::filesystem::remove_all(path_, ignored);
    forget_worker_folder(path_);
  }
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

struct Listener {
  OwnedFd fd;
  std::uint16_t port = 0;
};

std::variant<Listener, std::string> listen_on_loopback() {
  OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::string("cannot open a socket for test results: ") + error_text(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 4) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::string("cannot listen on loopback for test results: ") + error_text(errno);
  }
  return Listener{std::move(fd), ntohs(address.sin_port)};
}

constexpr std::size_t output_piece = std::size_t{256} << 10;
// Connections of a process's children kept open at once, at most; beyond them a
// child's connection is closed at once.
constexpr std::size_t children_limit = 64;
constexpr std::size_t after_end_pieces = 1024;

// After bytes arrive, the next read waits this long unless the process ends first,
// so that a process whose tests end quickly is read once per pause, not at every
// event it writes (a wake-up per event cost about as much as a trivial test).
constexpr auto gather_pause = std::chrono::microseconds(500);

void gather(int pid_fd) {
  pollfd watched{pid_fd, POLLIN, 0};
  const timespec pause{0, std::chrono::duration_cast<std::chrono::nanoseconds>(gather_pause).count()};
  ::ppoll(&watched, 1, &pause, nullptr);
}

bool has_input(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) > 0;
}

// The first tests of `remaining` whose names fit in one command line; at least one.
std::vector<ProgramTest> first_batch(const std::vector<ProgramTest>& remaining, std::size_t names_limit) {
  std::vector<ProgramTest> batch;
  std::size_t bytes = 0;
  for (const auto& test : remaining) {
    bytes += test.name.size() + 1;
    if (!batch.empty() && bytes > names_limit) break;
    batch.push_back(test);
  }
  return batch;
}

}  // namespace

BatchSupervisor::BatchSupervisor(const ProgramFramework& framework, std::string program,
                                 SupervisorSettings settings, std::optional<std::size_t> tests_run_by_default)
    : framework_(framework),
      program_(std::move(program)),
      settings_(settings),
      tests_run_by_default_(tests_run_by_default) {}

std::optional<std::string> BatchSupervisor::run(const std::vector<ProgramTest>& tests, BatchSink& sink) {
  auto folder = TemporaryFolder::make();
  if (!folder) return "cannot make a temporary folder for " + program_ + ": " + error_text(errno);
  std::vector<ProgramTest> remaining = tests;
  while (!remaining.empty()) {
    if (auto error = run_process(remaining, folder->path(), sink)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> BatchSupervisor::run_process(std::vector<ProgramTest>& remaining,
                                                        const std::string& temporary_folder,
                                                        BatchSink& sink) {
  const std::vector<ProgramTest> batch = first_batch(remaining, framework_.batch_names_limit());
  auto listening = listen_on_loopback();
  if (auto* error = std::get_if<std::string>(&listening)) return *error;
  Listener listener = std::move(std::get<Listener>(listening));

  // The names of `remaining` that have not ended, looked up in constant time (a
  // batch may hold thousands); `remaining` itself is cut once this process is over.
  std::unordered_set<std::string_view> unended;
  unended.reserve(remaining.size());
  for (const auto& test : remaining) unended.insert(test.name);
  const auto cut_ended = [&] {
    std::erase_if(remaining, [&](const ProgramTest& test) { return !unended.contains(test.name); });
  };
  const auto ended = [&](ProgramTestRecord record) {
    if (unended.erase(record.name) == 0) return;
    sink.test_ended(std::move(record));
  };
  const auto fail_batch = [&](const std::string& reason) {
    for (const auto& test : batch) {
      ProgramTestRecord record;
      record.name = test.name;
      record.process_failure = reason;
      ended(std::move(record));
    }
  };

  // The batch's names are distinct tests of the program: as many as it runs by
  // default, none ignored, are exactly those.
  const bool every_test =
      tests_run_by_default_ == batch.size() &&
      std::none_of(batch.begin(), batch.end(), [](const ProgramTest& test) { return test.ignored; });
  const BatchCommand command = framework_.batch_command(program_, batch, listener.port, every_test);
  auto started = ProgramProcess::start(command.arguments, command.environment_prefixes_removed,
                                       {"TEST_TMPDIR=" + temporary_folder});
  ++process_starts_;
  if (auto* reason = std::get_if<std::string>(&started)) {
    fail_batch("test process could not start: " + *reason);
    cut_ended();
    return std::nullopt;
  }
  ProgramProcess& process = std::get<ProgramProcess>(started);
  sink.process_started(process.pid());

  // Output is read a bounded piece at a time, with the channel read between
  // pieces, so that the events written before a piece are read before it is handed
  // on, whatever the amount a test writes.
  bool output_open = true;
  std::unique_ptr<BatchReader> reader;
  bool arrived = false;  // bytes read since the loop last looked
  const auto drain_output = [&] {
    if (!output_open) return;
    std::string bytes;
    output_open = read_available(process.output_fd(), bytes, output_piece);
    if (bytes.empty()) return;
    arrived = true;
    reader->output(bytes);
  };
  reader = framework_.read_batch(batch, drain_output, ended);

  OwnedFd connection;
  bool channel_open = true;
  // The process's first connection is its results. A later one is a child of a
  // test that started the program again (GoogleTest's threadsafe death tests do,
  // with the same flags): it must connect, or GoogleTest stops it before its test
  // statement runs, but what it sends is no result of ours and is read and dropped.
  std::vector<OwnedFd> children;
  const auto read_channel = [&] {
    while (listener.fd) {
      OwnedFd accepted(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!accepted) break;
      if (!connection) {
        connection = std::move(accepted);
      } else if (children.size() < children_limit) {
        children.push_back(std::move(accepted));
      }
    }
    for (OwnedFd& child : children) {
      std::string dropped;
      if (!read_available(child.get(), dropped, output_piece)) child.reset();
    }
    std::erase_if(children, [](const OwnedFd& child) { return !child; });
    if (!connection || !channel_open) return;
    std::string bytes;
    channel_open = read_available(connection.get(), bytes);
    if (bytes.empty()) return;
    arrived = true;
    reader->channel(bytes);
  };

  std::optional<std::string> last_running;
  auto since = std::chrono::steady_clock::now();
  std::optional<int> status;
  bool timed_out = false;
  while (true) {
    arrived = false;
    read_channel();
    drain_output();
    if (auto running = reader->running_test(); running != last_running) {
      last_running = std::move(running);
      since = std::chrono::steady_clock::now();
    }
    status = process.try_reap();
    if (status) break;
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = since + settings_.test_timeout;
    if (now >= deadline) {
      timed_out = true;
      status = process.stop(settings_.grace);
      break;
    }
    if (arrived) sink.records_read();
    if (arrived && process.pid_fd() >= 0) {
      gather(process.pid_fd());
      continue;
    }
    pollfd watched[4] = {
        {listener.fd ? listener.fd.get() : -1, POLLIN, 0},
        {connection && channel_open ? connection.get() : -1, POLLIN, 0},
        {output_open ? process.output_fd() : -1, POLLIN, 0},
        {process.pid_fd(), POLLIN, 0},
    };
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (process.pid_fd() < 0) wait = std::min<long long>(wait, 10);
    ::poll(watched, 4, static_cast<int>(std::min<long long>(wait, 1000)));
  }
  // What the process wrote before it ended is all there now; a process that left
  // its group and still writes is read no further than a bound.
  for (std::size_t piece = 0; piece < after_end_pieces; ++piece) {
    read_channel();
    drain_output();
    if (!output_open || !has_input(process.output_fd())) break;
  }
  reader->finish();

  ProcessEnd end;
  end.wait_status = *status;
  if (timed_out) end.timeout = "timed out after " + seconds_text(settings_.test_timeout) + " s";
  const std::string reason =
      std::get<outcome::FailedWithMessage>(judge_test_process(TestDescriptor{}, end, std::nullopt)).message;
  reader->fail_running_test(reason);
  sink.records_read();
  const std::size_t started_count = reader->tests_started();
  sink.process_ended(ProcessRecord{*status, started_count, timed_out});
  if (started_count == 0) fail_batch("test process started none of the tests it was given: " + reason);
  cut_ended();
  return std::nullopt;
}

}  // namespace testrun
