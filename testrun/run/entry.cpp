#include "testrun/run/entry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "testrun/child/program_file.h"
#include "testrun/child/program_role.h"
#include "testrun/core/environment.h"
#include "testrun/core/process_arguments.h"
#include "testrun/core/same_file.h"
#include "testrun/core/stdio_flush.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/exit_trap.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/forked_child.h"
#include "testrun/isolation/process_spawner.h"
#include "testrun/isolation/spawner_supply.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/html_setting.h"
#include "testrun/options/json_file_setting.h"
#include "testrun/options/parse_options.h"
#include "testrun/options/setting_table.h"
#include "testrun/options/thread_settings.h"
#include "testrun/options/trace_setting.h"
#include "testrun/process/thread_count.h"
#include "testrun/reports/json_report.h"
#include "testrun/reports/junit_report.h"
#include "testrun/reports/log_file.h"
#include "testrun/reports/pretty_report.h"
#include "testrun/reports/terse_report.h"
#include "testrun/run/empty_selection.h"
#include "testrun/run/launch_modes.h"
#include "testrun/run/marker_files.h"
#include "testrun/run/name_order.h"
#include "testrun/run/page_recording.h"
#include "testrun/run/report_files.h"
#include "testrun/run/run_loop.h"
#include "testrun/run/sharding.h"
#include "testrun/run/trace_recording.h"
#include "testrun/terminal/choose_output.h"

namespace testrun {
namespace {

// Ends the process with status 101 without running static destructors: test
// threads may still be running after a fail-fast stop or a time-out, holding locks.
[[noreturn]] void exit_failed() {
  flush_c_stdio_without_waiting();
  _exit(101);
}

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

template <class T>
T value_or_exit(IoValue<T> result) {
  if (auto* error = std::get_if<IoError>(&result)) exit_with_output_error(*error);
  return std::get<T>(std::move(result));
}

void check(const IoResult& result) {
  if (!result.ok()) exit_with_output_error(result.error());
}

// A file named by a setting names the setting and the path in its errors.
template <class T>
T value_or_exit(SettingFileValue<T> result) {
  if (auto* error = std::get_if<SettingFileError>(&result)) exit_with_error_line(error->message);
  return std::get<T>(std::move(result));
}

void check(const std::optional<SettingFileError>& error) {
  if (error) exit_with_error_line(error->message);
}

std::optional<LogFile> open_log_file(const RunnerOptions& options) {
  if (!options.logfile) return std::nullopt;
  return value_or_exit(LogFile::create(*options.logfile));
}

std::size_t benchmark_name_width(std::span<const TestDescriptor> registry) {
  std::size_t width = 0;
  for (const TestDescriptor& d : registry) {
    if (d.is_benchmark()) width = std::max(width, d.name.size());
  }
  return width;
}

void list_tests(const RunnerOptions& options, const BuildSystemSettings& build_system,
                std::span<const TestDescriptor> registry, ReportOutput& output) {
  std::unique_ptr<ReportFormat> report;
  switch (options.format) {
    case OutputFormat::Terse:
      report = std::make_unique<TerseReport>(output, 0, false, false);
      break;
    case OutputFormat::Json:
      report = std::make_unique<JsonReport>(output);
      break;
    case OutputFormat::Pretty:
    case OutputFormat::Junit:
      report = std::make_unique<PrettyReport>(output, 0, std::nullopt, false, false);
      break;
  }
  std::optional<LogFile> log_file = open_log_file(options);
  check(report->listing_started());
  ListingCounts counts;
  for (const TestDescriptor& d : select_tests_of_shard(registry, options, build_system.shard)) {
    const std::string_view kind_word = d.is_benchmark() ? "benchmark" : "test";
    ++(d.is_benchmark() ? counts.benchmarks : counts.tests);
    if (d.ignore) ++counts.ignored;
    check(report->test_listed(d, kind_word));
    if (log_file) check(log_file->write_listed(kind_word, d.name));
  }
  check(report->listing_finished(counts));
}

// The program's file name, which names its trace, its page and its JUnit suite.
std::string program_name() {
  const std::vector<std::string> arguments = process_arguments();
  std::string program = arguments.empty() ? std::string() : arguments.front();
  if (const std::size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
  return program;
}

// The trace of the run when the trace setting asks for one, named after the program.
std::optional<TraceRecording> start_trace(const EnvLookup& env) {
  auto target = read_trace_setting(env);
  if (auto* fatal = std::get_if<FatalSettingError>(&target)) fatal_error(fatal->message);
  const auto& path = std::get<std::optional<TraceTarget>>(target);
  if (!path) return std::nullopt;
  return value_or_exit(TraceRecording::start(*path, program_name()));
}

std::string isolation_text(const IsolationSettings& isolation) {
  if (isolation.isolation == Isolation::Thread) return "thread";
  const std::string kind = isolation.isolation == Isolation::Worker ? "worker" : "process";
  return kind + (isolation.process_start == ProcessStart::Fork ? " (fork)" : " (spawn)");
}

// The run's HTML page when the page setting asks for one, showing what the run runs with.
std::optional<PageRecording> start_page(const EnvLookup& env, const RunSettings& settings) {
  auto target = read_html_setting(env);
  if (auto* fatal = std::get_if<FatalSettingError>(&target)) fatal_error(fatal->message);
  const auto& path = std::get<std::optional<std::string>>(target);
  if (!path) return std::nullopt;
  RunPageSettings shown;
  std::vector<std::string> arguments = process_arguments();
  if (!arguments.empty()) {
    shown.program = std::move(arguments.front());
    arguments.erase(arguments.begin());
  }
  shown.arguments = std::move(arguments);
  shown.threads = settings.thread_count;
  shown.isolation = isolation_text(settings.isolation);
  if (settings.isolation.timeout) shown.timeout = settings.isolation.timeout->shown;
  if (settings.shard) {
    shown.shard_index = settings.shard->index;
    shown.shard_total = settings.shard->total;
  }
  shown.started_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return value_or_exit(PageRecording::start(*path, std::move(shown)));
}

using IsolationRead = std::variant<IsolationSettings, FatalSettingError>;

// The spawners that start test processes (or worker processes), with process or
// worker isolation. The first is
// forked now while this process has a single thread; a program that started
// threads before the run starts it from the program file instead, as a fork would
// lack them. Settings in error start none: the run reports them later, in their
// place among the other errors.
std::shared_ptr<SpawnerSupply> start_spawners(const IsolationRead& isolation,
                                              std::span<const TestDescriptor> registry) {
  const auto* settings = std::get_if<IsolationSettings>(&isolation);
  if (settings == nullptr || !launch_mode(settings->isolation).starts_processes) return nullptr;
  ProgramFile program = ProgramFile::of_this_process();
  std::shared_ptr<ProcessSpawner> first =
      has_single_thread() ? ProcessSpawner::start(registry) : ProcessSpawner::start_from(program, registry);
  return std::make_shared<SpawnerSupply>(std::move(first), registry, std::move(program));
}

// Refuses, before any file is opened or marked, two settings (or the log file option) that
// name one file the run writes: one document would be lost. Settings in error are
// left out here, so that each is reported as before.
void refuse_one_file_named_twice(const RunnerOptions& options, const BuildSystemSettings& build_system,
                                 const EnvLookup& env) {
  std::vector<NamedFile> files;
  auto add = [&files](std::string_view setting, const std::optional<std::string>& path) {
    if (path && !path->empty()) files.push_back(NamedFile{setting, *path});
  };
  add(env_names::xml_output_file, build_system.xml_output_file);
  add(env_names::json_file, read_json_file_setting(env));
  if (auto trace = read_trace_setting(env);
      const auto* target = std::get_if<std::optional<TraceTarget>>(&trace)) {
    if (*target) add(env_names::trace, (*target)->path);
  }
  if (auto page = read_html_setting(env); const auto* path = std::get_if<std::optional<std::string>>(&page)) {
    add(env_names::html, *path);
  }
  add("--logfile", options.logfile);
  add(env_names::shard_status_file, build_system.shard_status_file);
  add(env_names::premature_exit_file, env(env_names::premature_exit_file));
  check(same_file_error(files));
}

bool run(const RunnerOptions& options, const BuildSystemSettings& build_system,
         std::span<const TestDescriptor> registry, std::span<const TestDescriptor> table_as_given,
         ReportOutput& output, const EnvLookup& env, IsolationRead isolation,
         std::shared_ptr<SpawnerSupply> spawners) {
  const std::size_t available = std::max(1u, std::thread::hardware_concurrency());
  auto thread_count = effective_thread_count(options, env, available);
  if (auto* fatal = std::get_if<FatalSettingError>(&thread_count)) fatal_error(fatal->message);
  if (auto* fatal = std::get_if<FatalSettingError>(&isolation)) fatal_error(fatal->message);
  RunSettings settings;
  settings.thread_count = std::get<std::size_t>(thread_count);
  settings.isolation = std::get<IsolationSettings>(std::move(isolation));
  settings.spawners = std::move(spawners);
  settings.table_as_given = table_as_given;
  settings.stack_size = test_thread_stack_size(env);
  settings.shard = build_system.shard;
  std::optional<TraceRecording> trace = start_trace(env);
  std::optional<PageRecording> page = start_page(env, settings);
  // The page draws the trace's timeline, or one of its own when no trace is kept.
  std::optional<RunTimeline> page_timeline;
  if (page && !trace) page_timeline.emplace(program_name(), ::getpid(), RunTimeline::Clock::now());
  settings.timeline = trace ? &trace->timeline() : page_timeline ? &*page_timeline : nullptr;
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
  // The reports that files receive beside the console (the build system's JUnit
  // document, the JSON lines): kept in memory and written whole when the run ends.
  RunReportFiles files = value_or_exit(RunReportFiles::open(build_system, env, program_name()));
  std::optional<LogFile> log_file = open_log_file(options);
  settings.log_file = log_file ? &*log_file : nullptr;
  ReportFormat& console_and_files = files.beside(*report);
  std::unique_ptr<TeeReport> reports_and_page;
  if (page) reports_and_page = std::make_unique<TeeReport>(console_and_files, page->collector());
  ReportFormat& reports = reports_and_page ? *reports_and_page : console_and_files;
  const bool succeeded = value_or_exit(run_tests(options, registry, reports, settings));
  if (settings.timeline) {
    // The run's record ends once: the trace and the page label the same duration.
    const Timeline record = settings.timeline->timeline(RunTimeline::Clock::now());
    if (trace) check(trace->finish(record));
    if (page) check(page->finish(record));
  }
  check(files.write_all());
  return succeeded;
}

}  // namespace

void run_registry(std::span<const TestDescriptor> registry_as_given) {
  // Every setting is read here, once; whatever a test does to the environment later
  // changes nothing of the run.
  const EnvLookup env = SettingValues::read(process_environment()).lookup();
  // This process's role is decided here, once. A test process finds its one test in
  // the table as it is: the runner that started it has already refused a table with
  // a name given twice.
  play_child_role(read_program_role(env), registry_as_given);
  // The run follows name order whatever order the table has; a name given twice
  // would make selection by exact name ambiguous.
  const NameOrder name_order(registry_as_given);
  const std::span<const TestDescriptor> registry = name_order.tests();
  if (std::string duplicates = duplicate_names_message(registry); !duplicates.empty()) {
    exit_with_error_line(duplicates);
  }
  PrematureExitFile premature_exit = value_or_exit(
      PrematureExitFile::create(env_names::premature_exit_file, env(env_names::premature_exit_file)));
  const std::vector<std::string> arguments = process_arguments();
  OptionsParse parsed = parse_runner_options(arguments, env);
  if (const auto* error = std::get_if<OptionError>(&parsed)) exit_with_error_line(error->message);
  if (const auto* fatal = std::get_if<FatalSettingError>(&parsed)) fatal_error(fatal->message);
  if (const auto* help = std::get_if<HelpRequested>(&parsed)) {
    check(write_all(STDOUT_FILENO, help->text));
    check(premature_exit.remove_at_normal_end());
    return;
  }
  const ParsedOptions& accepted = std::get<ParsedOptions>(parsed);
  if (accepted.logfile_deprecated_warning)
    check(write_all(STDOUT_FILENO, "warning: `--logfile` is deprecated\n"));
  auto build_system_read = read_build_system_settings(env);
  if (const auto* fatal = std::get_if<FatalSettingError>(&build_system_read)) fatal_error(fatal->message);
  const BuildSystemSettings& build_system = std::get<BuildSystemSettings>(build_system_read);
  RunnerOptions options = accepted.options;
  if (build_system.test_only) options.filters.push_back(*build_system.test_only);
  if (!options.list) refuse_one_file_named_twice(options, build_system, env);
  if (build_system.shard_status_file) {
    check(mark_file(env_names::shard_status_file, *build_system.shard_status_file));
  }
  // Test processes fork from a copy of this process made now, while it is small,
  // has one thread (where it has more, they start from the program file) and has
  // not yet installed the run's capture, handlers and files.
  IsolationRead isolation = read_isolation_settings(env);
  std::shared_ptr<SpawnerSupply> spawners =
      options.list ? nullptr : start_spawners(isolation, registry_as_given);

  // A reader that goes away makes writes fail with EPIPE, reported as an output
  // error, instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // What the run installs next is undone in every process that a test forks.
  reset_run_in_forked_children();
  StandardStreamsCapture streams;
  FatalHandlers fatal_handlers;
  // Benchmarks, and tests when no thread can be started, run on this thread.
  AlternateSignalStack signal_stack;
  // Until this function returns, exit() can only come from a test.
  ExitTrap exit_trap;
  // The terminal's entry is read only where the reports may colour.
  std::unique_ptr<ReportOutput> output =
      use_colour(options.color, options.no_capture, isatty(STDOUT_FILENO) == 1)
          ? choose_report_output(env)
          : std::make_unique<PlainStdout>();
  if (options.list) {
    list_tests(options, build_system, registry, *output);
    check(premature_exit.remove_at_normal_end());
    return;
  }
  if (const auto error = empty_selection_error(registry, options, env)) exit_with_error_line(*error);
  const bool succeeded = run(options, build_system, registry, registry_as_given, *output, env,
                             std::move(isolation), std::move(spawners));
  check(premature_exit.remove_at_normal_end());
  if (!succeeded) exit_failed();
}

}  // namespace testrun
