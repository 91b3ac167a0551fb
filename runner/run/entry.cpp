/*
 * Turns the process's arguments and environment into one complete test run over a registry.
 * run_registry parses the options, deals with help and bad settings, then sets up output capture,
 * signal handling and the exit trap before it either lists the tests or runs them. Both paths
 * build a report format over one shared output and may add a log file. Output errors and a failed
 * run end the process through exit_failed; help, a listing and a passing run return to the caller.
 */
#include "runner/run/entry.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "runner/core/environment.h"
#include "runner/options/parse_options.h"
#include "runner/options/thread_settings.h"
#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/log_file.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/terse_report.h"
#include "runner/run/capture.h"
#include "runner/run/exit_trap.h"
#include "runner/run/fatal_exit.h"
#include "runner/run/process_arguments.h"
#include "runner/run/run_loop.h"
#include "runner/run/selection.h"
#include "runner/terminal/choose_output.h"

namespace testrun {
namespace {

// Ends the process with status 101 without running static destructors: test
// threads may still be running after a fail-fast stop.
[[noreturn]] void exit_failed() {
  // _exit does not flush stdio, so buffered C output would be lost without this call.
  std::fflush(nullptr);
  _exit(101);
}

// Writes straight to the descriptor once the whole line is built, so it does not pass through
// std::cerr or its capture. A failed write is ignored because the process ends here anyway.
[[noreturn]] void exit_with_error_line(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  (void)write_all(STDERR_FILENO, line);
  exit_failed();
}

[[noreturn]] void exit_with_output_error(const IoError& error) {
  exit_with_error_line("io error when listing tests: " + error.description);
}

// Unwraps a result by moving the value out, so move-only types work too; on an error it does not
// return.
template <class T>
T value_or_exit(IoValue<T> result) {
  if (auto* error = std::get_if<IoError>(&result)) exit_with_output_error(*error);
  return std::get<T>(std::move(result));
}

void check(const IoResult& result) {
  if (!result.ok()) exit_with_output_error(result.error());
}

std::optional<LogFile> open_log_file(const RunnerOptions& options) {
  if (!options.logfile) return std::nullopt;
  return value_or_exit(LogFile::create(*options.logfile));
}

// Looks at the whole registry, not just the selected tests. Benchmark names of length 4 and 10
// give 10; with no benchmarks the width is 0.
std::size_t benchmark_name_width(std::span<const TestDescriptor> registry) {
  std::size_t width = 0;
  for (const TestDescriptor& d : registry) {
    if (d.is_benchmark()) width = std::max(width, d.name.size());
  }
  return width;
}

void list_tests(const RunnerOptions& options, std::span<const TestDescriptor> registry,
                ReportOutput& output) {
  std::unique_ptr<ReportFormat> report;
  switch (options.format) {
    case OutputFormat::Terse:
      report = std::make_unique<TerseReport>(output, 0, false, false);
      break;
    case OutputFormat::Json:
      report = std::make_unique<JsonReport>(output);
      break;
    // A listing has no JUnit form here, so that format is listed as Pretty.
    case OutputFormat::Pretty:
    case OutputFormat::Junit:
      report = std::make_unique<PrettyReport>(output, 0, std::nullopt, false, false);
      break;
  }
  std::optional<LogFile> log_file = open_log_file(options);
  check(report->listing_started());
  ListingCounts counts;
  for (const TestDescriptor& d : select_tests(registry, options)) {
    const std::string_view kind_word = d.is_benchmark() ? "benchmark" : "test";
    // Ignored is counted on top of the kind: one ignored benchmark adds 1 to benchmarks and 1 to
    // ignored.
    ++(d.is_benchmark() ? counts.benchmarks : counts.tests);
    if (d.ignore) ++counts.ignored;
    check(report->test_listed(d, kind_word));
    if (log_file) check(log_file->write_listed(kind_word, d.name));
  }
  check(report->listing_finished(counts));
}

bool run(const RunnerOptions& options, std::span<const TestDescriptor> registry, ReportOutput& output,
         const EnvLookup& env) {
  // hardware_concurrency may return 0 when the count is unknown; max turns that into 1.
  const std::size_t available = std::max(1u, std::thread::hardware_concurrency());
  auto thread_count = effective_thread_count(options, env, available);
  if (auto* fatal = std::get_if<FatalSettingError>(&thread_count)) fatal_error(fatal->message);
  RunSettings settings;
  settings.thread_count = std::get<std::size_t>(thread_count);
  settings.stack_size = test_thread_stack_size(env);
  const bool multithreaded = settings.thread_count > 1;
  const bool colour = use_colour(options.color, options.no_capture, isatty(STDOUT_FILENO) == 1);
  const std::size_t name_width = benchmark_name_width(registry);

  std::unique_ptr<ReportFormat> report;
  switch (options.format) {
    case OutputFormat::Pretty:
      report =
          std::make_unique<PrettyReport>(output, name_width, options.time_options, colour, multithreaded);
      break;
    case OutputFormat::Terse:
      report = std::make_unique<TerseReport>(output, name_width, colour, multithreaded);
      break;
    case OutputFormat::Json:
      report = std::make_unique<JsonReport>(output);
      break;
    case OutputFormat::Junit:
      report = std::make_unique<JunitReport>(output);
      break;
  }
  std::optional<LogFile> log_file = open_log_file(options);
  // The settings only borrow the log file, so log_file must stay alive until run_tests has
  // returned.
  settings.log_file = log_file ? &*log_file : nullptr;
  return value_or_exit(run_tests(options, registry, *report, settings));
}

}  // namespace

void run_registry(std::span<const TestDescriptor> registry) {
  const EnvLookup env = process_environment();
  const std::vector<std::string> arguments = process_arguments();
  OptionsParse parsed = parse_runner_options(arguments, env);
  // The three other outcomes are dealt with first, since std::get<ParsedOptions> below throws if
  // parsed holds one of them.
  if (const auto* error = std::get_if<OptionError>(&parsed)) exit_with_error_line(error->message);
  if (const auto* fatal = std::get_if<FatalSettingError>(&parsed)) fatal_error(fatal->message);
  if (const auto* help = std::get_if<HelpRequested>(&parsed)) {
    check(write_all(STDOUT_FILENO, help->text));
    return;
  }
  const ParsedOptions& accepted = std::get<ParsedOptions>(parsed);
  if (accepted.logfile_deprecated_warning)
    check(write_all(STDOUT_FILENO, "warning: `--logfile` is deprecated\n"));
  const RunnerOptions& options = accepted.options;

  // A reader that goes away makes writes fail with EPIPE, reported as an output
  // error, instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // These guards are undone in reverse order when the function returns, so among them the exit
  // trap goes first and the standard streams are restored last. A failed run skips this, because
  // exit_failed ends the process without running destructors.
  StandardStreamsCapture streams;
  FatalHandlers fatal_handlers;
  // Benchmarks, and tests when no thread can be started, run on this thread.
  AlternateSignalStack signal_stack;
  // Until this function returns, exit() can only come from a test.
  ExitTrap exit_trap;
  std::unique_ptr<ReportOutput> output = choose_report_output(env);
  if (options.list) {
    list_tests(options, registry, *output);
    return;
  }
  if (!run(options, registry, *output, env)) exit_failed();
}

}  // namespace testrun
