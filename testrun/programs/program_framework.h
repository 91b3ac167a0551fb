#pragma once
// IWYU pragma: private
// ProgramFramework: what the runner knows of another test framework's programs, so
// that it can run their tests unchanged: how to list a program's tests, the command
// line and environment that run a batch of them in one process with a result
// channel of ours, and how to read that process's channel and output into one
// record per test. GoogleTest's is the first (gtest_framework.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "testrun/programs/program_test.h"

namespace testrun {

// How to start one process that runs a batch of a program's tests.
struct BatchCommand {
  std::vector<std::string> arguments;  // arguments[0] is the program
  std::vector<std::string>
      environment_prefixes_removed;  // variables of the framework's own that would change the run
};

// Reads one batch process: its output (standard output and error, as one stream)
// and its result channel. Output must be handed over before each channel event
// that follows it, which the reader asks for through the `drain_output` it was
// made with; each test of the batch that ends goes to the `ended` it was made with.
class BatchReader {
 public:
  virtual ~BatchReader() = default;
  virtual void output(std::string_view bytes) = 0;
  virtual void channel(std::string_view bytes) = 0;
  // After the process ended and its last bytes were read: ends what can still end.
  virtual void finish() = 0;
  // The batch's test that started and has not ended, if any.
  virtual std::optional<std::string> running_test() const = 0;
  // How many of the batch's tests started in this process.
  virtual std::size_t tests_started() const = 0;
  // Ends the running test as failed where its process did, with the output so far.
  virtual void fail_running_test(std::string reason) = 0;
};

class ProgramFramework {
 public:
  virtual ~ProgramFramework() = default;

  // The program's tests, or an error value when it cannot be listed.
  virtual std::variant<ProgramListing, ListingError> list_tests(const std::string& program,
                                                                std::chrono::milliseconds timeout) const = 0;

  // The longest list of names one command line may carry, in bytes.
  virtual std::size_t batch_names_limit() const = 0;

  // The group a test belongs to by its name (GoogleTest's suite), whose tests may
  // assume they run in order in one process.
  virtual std::string_view group_of(std::string_view test_name) const = 0;

  // The command that runs exactly `tests` (ignored ones too, when asked for) and
  // sends its results to the loopback TCP port `channel_port`. `every_test`: they
  // are every test the program runs when asked for none, so that the command may
  // name none and the program runs as in its own run.
  virtual BatchCommand batch_command(const std::string& program, const std::vector<ProgramTest>& tests,
                                     std::uint16_t channel_port, bool every_test) const = 0;

  virtual std::unique_ptr<BatchReader> read_batch(const std::vector<ProgramTest>& tests,
                                                  std::function<void()> drain_output,
                                                  std::function<void(ProgramTestRecord)> ended) const = 0;
};

}  // namespace testrun
