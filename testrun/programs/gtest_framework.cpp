/*
 * Runs a program to learn its tests, and builds the command lines and readers for batches of them.
 * The listing loop alternates between draining the child's output, checking whether it has ended,
 * and sleeping until either changes or the deadline nears; only after the end is the text parsed
 * and the exit judged. A batch's command carries its tests in one filter argument, or no filter
 * for a plain run, and a loopback port for the results, which the reader made for the same tests
 * turns into records.
 */
#include "testrun/programs/gtest_framework.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>

#include "testrun/isolation/process_judgement.h"
#include "testrun/programs/gtest_batch_reader.h"
#include "testrun/programs/gtest_listing.h"
#include "testrun/programs/program_process.h"
#include "testrun/programs/seconds_text.h"

namespace testrun {
namespace {

const std::vector<std::string> own_variables = {"GTEST_"};

// More than any listing of real suites; a program that writes more is not listing.
constexpr std::size_t listing_limit = std::size_t{64} << 20;

}  // namespace

std::variant<ProgramListing, ListingError> GtestFramework::list_tests(
    const std::string& program, std::chrono::milliseconds timeout) const {
  const auto error = [&program](const std::string& why) {
    return ListingError{"cannot list the tests of " + program + ": " + why};
  };
  auto started = ProgramProcess::start({program, "--gtest_list_tests"}, own_variables, {});
  if (auto* reason = std::get_if<std::string>(&started)) return error(*reason);
  ProgramProcess& process = std::get<ProgramProcess>(started);

  std::string output;
  bool output_open = true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<int> status;
  while (true) {
    // Once the output is closed it is neither read nor watched, but the loop goes on until the
    // process itself ends.
    if (output_open) output_open = read_available(process.output_fd(), output);
    if (output.size() > listing_limit) {
      process.stop(std::chrono::milliseconds(0));
      return error("it wrote more than " + std::to_string(listing_limit >> 20) + " MiB while listing");
    }
    status = process.try_reap();
    if (status) {
      // What was written between the last read and the exit is still unread, and a listing cut
      // short there would lose tests.
      if (output_open) read_available(process.output_fd(), output);
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      process.stop(std::chrono::milliseconds(100));
      return error("timed out after " + seconds_text(timeout) + " s while listing");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // poll skips a negative descriptor, so a closed output does not wake the loop again and again.
    // The wait is capped at about a second, and one millisecond is added because the time left was
    // rounded down: with 0.4 ms left, a wait of 0 would spin.
    pollfd watched[2] = {{output_open ? process.output_fd() : -1, POLLIN, 0}, {process.pid_fd(), POLLIN, 0}};
    // Without a process descriptor the end is looked for every few milliseconds.
    const long long wait = process.pid_fd() < 0 ? std::min<long long>(left, 10) : left;
    ::poll(watched, 2, static_cast<int>(std::min<long long>(wait, 1000)) + 1);
  }
  if (WIFSIGNALED(*status))
    return error("ended by signal " + signal_description(WTERMSIG(*status)) + " while listing");
  auto tests = parse_gtest_listing(output);
  const int exit_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  // Text that is no listing is an answer and not an error, whatever the exit status; a non-zero
  // status counts against a program only when its listing could be read.
  if (!tests) return ProgramListing{false, {}};
  if (exit_status != 0) return error("exited with status " + std::to_string(exit_status) + " while listing");
  return ProgramListing{true, std::move(*tests)};
}

std::size_t GtestFramework::batch_names_limit() const {
  // One argument may be at most 128 KiB on Linux; a batch's filter stays well below.
  return std::size_t{96} << 10;
}

// "Prefix/Suite.Test/0" gives "Prefix/Suite"; a name without a dot is its own group.
std::string_view GtestFramework::group_of(std::string_view test_name) const {
  // GoogleTest's suite names ("Prefix/Suite", "Suite/0") hold no dot.
  return test_name.substr(0, test_name.find('.'));
}

BatchCommand GtestFramework::batch_command(const std::string& program, const std::vector<ProgramTest>& tests,
                                           std::uint16_t channel_port, bool every_test) const {
  // Every test a plain run runs: no filter, so that the program sees GoogleTest's
  // own ("*"), as some suites check which of their tests the filter selects.
  if (every_test) {
    BatchCommand command;
    command.arguments = {program, "--gtest_color=no",
                         "--gtest_stream_result_to=127.0.0.1:" + std::to_string(channel_port)};
    command.environment_prefixes_removed = own_variables;
    return command;
  }
  std::string filter = "--gtest_filter=";
  bool any_ignored = false;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (i > 0) filter += ':';
    filter += tests[i].name;
    // One ignored test is enough to need the flag added below, which acts on the whole process;
    // the filter still keeps out disabled tests that were not asked for.
    any_ignored = any_ignored || tests[i].ignored;
  }
  BatchCommand command;
  command.arguments = {program, std::move(filter), "--gtest_color=no",
                       "--gtest_stream_result_to=127.0.0.1:" + std::to_string(channel_port)};
  if (any_ignored) command.arguments.emplace_back("--gtest_also_run_disabled_tests");
  command.environment_prefixes_removed = own_variables;
  return command;
}

std::unique_ptr<BatchReader> GtestFramework::read_batch(const std::vector<ProgramTest>& tests,
                                                        std::function<void()> drain_output,
                                                        std::function<void(ProgramTestRecord)> ended) const {
  return std::make_unique<GtestBatchReader>(tests, std::move(drain_output), std::move(ended));
}

}  // namespace testrun
