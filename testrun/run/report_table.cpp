/*
 * Chooses the console report and opens the report files through two tables of function pointers.
 * An opener returns null when its setting asks for no file, an error when the file cannot be
 * opened, and otherwise a listener for the run. A trace or page setting that could not be read
 * keeps its error in a variant until its opener runs, which then ends the program with the
 * message. The trace and the page draw on one timeline, made when the first of them asks for it.
 */
#include "testrun/run/report_table.h"

#include <unistd.h>

#include <chrono>
#include <utility>
#include <vector>

#include "testrun/core/process_arguments.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/options/html_setting.h"
#include "testrun/options/json_file_setting.h"
#include "testrun/reports/json_report.h"
#include "testrun/reports/junit_document.h"
#include "testrun/reports/junit_report.h"
#include "testrun/reports/kept_report_file.h"
#include "testrun/reports/log_file.h"
#include "testrun/reports/pretty_report.h"
#include "testrun/reports/terse_report.h"
#include "testrun/run/launch_modes.h"
#include "testrun/run/page_recording.h"
#include "testrun/run/trace_recording.h"

namespace testrun {
namespace {

// The unnamed flag says whether a listing is wanted; only the JUnit maker looks at it, but all
// makers share one signature so that the table can hold them.
std::unique_ptr<ReportFormat> make_pretty(ReportOutput& output, const ConsoleLayout& layout, bool) {
  return std::make_unique<PrettyReport>(output, layout.name_width, layout.time_options, layout.colour,
                                        layout.multithreaded);
}

std::unique_ptr<ReportFormat> make_terse(ReportOutput& output, const ConsoleLayout& layout, bool) {
  return std::make_unique<TerseReport>(output, layout.name_width, layout.colour, layout.multithreaded);
}

std::unique_ptr<ReportFormat> make_json(ReportOutput& output, const ConsoleLayout&, bool) {
  return std::make_unique<JsonReport>(output);
}

// A listing in the JUnit format is the pretty listing.
std::unique_ptr<ReportFormat> make_junit(ReportOutput& output, const ConsoleLayout& layout, bool listing) {
  if (listing) return make_pretty(output, layout, listing);
  return std::make_unique<JunitReport>(output);
}

constexpr ConsoleFormatRow console_formats[] = {
    {OutputFormat::Pretty, make_pretty},
    {OutputFormat::Terse, make_terse},
    {OutputFormat::Json, make_json},
    {OutputFormat::Junit, make_junit},
};

// Relies on fatal_error not returning: past that line the variant holds a T, and std::get would
// throw if it still held the error.
template <class T>
T value_or_fatal(std::variant<T, FatalSettingError> read) {
  if (auto* fatal = std::get_if<FatalSettingError>(&read)) fatal_error(fatal->message);
  return std::get<T>(std::move(read));
}

// A report kept in memory and written whole to the file `setting` names at `path`.
template <class MakeReport>
OpenedReport kept_in_file(const char* setting, const std::string& path, MakeReport make_report) {
  // The file is opened before the report is handed over, so a bad path comes back as an error and
  // make_report is never passed on.
  SettingFileValue<ReportFile> file = ReportFile::open(setting, path);
  if (auto* error = std::get_if<SettingFileError>(&file)) return std::move(*error);
  return std::make_unique<KeptReportFile>(std::get<ReportFile>(std::move(file)), make_report);
}

// Moves an opened listener from the variant to the heap, where its address stays fixed, or passes
// its error on.
template <class Listener>
OpenedReport listener_of(SettingFileValue<Listener> opened) {
  if (auto* error = std::get_if<SettingFileError>(&opened)) return std::move(*error);
  return std::make_unique<Listener>(std::get<Listener>(std::move(opened)));
}

// Unlike open_trace, gives nothing for a setting that could not be read, so asking for the path
// never ends the program.
std::optional<std::string> trace_path(const ReportSources& sources) {
  const auto* target = std::get_if<std::optional<TraceTarget>>(&sources.files.trace);
  if (target == nullptr || !*target) return std::nullopt;
  return (*target)->path;
}

// Asking for the timeline also adds it to the run's listeners, so it is reached only once a target
// is known to exist.
OpenedReport open_trace(const ReportSources& sources, ReportBuild& build) {
  const std::optional<TraceTarget> target = value_or_fatal(sources.files.trace);
  if (!target) return nullptr;
  return listener_of(TraceRecording::start(*target, build.timeline()));
}

// A setting that could not be read counts as no path here; open_page is where it becomes fatal.
std::optional<std::string> page_path(const ReportSources& sources) {
  const auto* path = std::get_if<std::optional<std::string>>(&sources.files.html);
  return path != nullptr ? *path : std::nullopt;
}

// The mode's name, and how its processes start when it starts any.
std::string isolation_text(const IsolationSettings& isolation) {
  const LaunchMode& mode = launch_mode(isolation.isolation);
  std::string text = mode.name;
  // Thread mode stays "thread", while process mode becomes "process (fork)" or "process (spawn)".
  if (mode.starts_processes) text += isolation.process_start == ProcessStart::Fork ? " (fork)" : " (spawn)";
  return text;
}

// What the page shows the run runs with.
RunPageSettings page_settings(const RunSettings& settings) {
  RunPageSettings shown;
  std::vector<std::string> arguments = process_arguments();
  // The first argument becomes the program and the rest its arguments: "tests", "--x" gives
  // program "tests" and the single argument "--x". An empty list leaves the program at its
  // default.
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
  // Wall-clock time cut to whole seconds since the epoch, taken when the page is opened rather
  // than when the first test starts.
  shown.started_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return shown;
}

OpenedReport open_page(const ReportSources& sources, ReportBuild& build) {
  const std::optional<std::string> path = value_or_fatal(sources.files.html);
  if (!path) return nullptr;
  // The page draws the trace's timeline, or one of its own when no trace is kept.
  return listener_of(PageRecording::start(*path, page_settings(*sources.run), build.timeline()));
}

std::optional<std::string> junit_path(const ReportSources& sources) {
  return sources.build_system.xml_output_file;
}

OpenedReport open_junit(const ReportSources& sources, ReportBuild&) {
  if (!sources.build_system.xml_output_file) return nullptr;
  std::optional<JunitRunFacts::Shard> shard;
  if (sources.build_system.shard)
    shard = JunitRunFacts::Shard{sources.build_system.shard->index, sources.build_system.shard->total};
  // The lambda refers to sources and to the local shard by reference, so it must be called before
  // this function returns.
  return kept_in_file(env_names::xml_output_file, *sources.build_system.xml_output_file,
                      [&](ReportOutput& text) -> std::unique_ptr<RunListener> {
                        return std::make_unique<JunitDocumentReport>(
                            text, junit_run_facts_now(sources.program, shard), sources.junit_grouping);
                      });
}

std::optional<std::string> json_path(const ReportSources& sources) { return sources.files.json; }

OpenedReport open_json(const ReportSources& sources, ReportBuild&) {
  if (!sources.files.json) return nullptr;
  return kept_in_file(env_names::json_file, *sources.files.json,
                      [](ReportOutput& text) -> std::unique_ptr<RunListener> {
                        return std::make_unique<JsonReport>(text, JsonTimes::EveryTest);
                      });
}

std::optional<std::string> log_path(const ReportSources& sources) { return sources.options.logfile; }

OpenedReport open_log(const ReportSources& sources, ReportBuild&) {
  if (!sources.options.logfile) return nullptr;
  // A log that cannot be created gives an IoError, where the other openers give a
  // SettingFileError; OpenedReport has to accept both.
  IoValue<LogFile> created = LogFile::create(*sources.options.logfile);
  if (auto* error = std::get_if<IoError>(&created)) return std::move(*error);
  return std::make_unique<LogFile>(std::get<LogFile>(std::move(created)));
}

// Each row pairs the function that only tells the path with the one that opens the file; both must
// read the same setting, or the path told would not be the file written.
constexpr ReportFileRow report_files[] = {
    {env_names::trace, false, 2, trace_path, open_trace},
    {env_names::html, false, 3, page_path, open_page},
    {env_names::xml_output_file, false, 0, junit_path, open_junit},
    {env_names::json_file, false, 1, json_path, open_json},
    {"--logfile", true, 4, log_path, open_log},
};

}  // namespace

std::span<const ConsoleFormatRow> console_format_table() { return console_formats; }

std::unique_ptr<ReportFormat> make_console_report(OutputFormat format, ReportOutput& output,
                                                  const ConsoleLayout& layout, bool listing) {
  for (const ConsoleFormatRow& row : console_formats) {
    if (row.format == format) return row.make(output, layout, listing);
  }
  // Reached only when a format has no row in console_formats, so a new OutputFormat value needs
  // one there.
  fatal_error("internal error: no console report for the format");
}

// Errors in the trace and HTML settings are stored, not raised, so reading the settings does not
// itself end the program over them.
ReportFileSettings ReportFileSettings::read(const EnvLookup& env) {
  return ReportFileSettings{read_trace_setting(env), read_html_setting(env), read_json_file_setting(env)};
}

// The first call creates the timeline and starts its clock; later calls return the same one, so a
// trace and a page agree on their times.
TimelineListener& ReportBuild::timeline() {
  if (timeline_ == nullptr) {
    auto timeline = std::make_unique<TimelineListener>(program_, ::getpid(), RunListener::Clock::now());
    // The plain pointer is taken before ownership moves to listeners_, and is valid only as long
    // as that keeps the listener.
    timeline_ = timeline.get();
    listeners_.add(std::move(timeline));
  }
  return *timeline_;
}

std::span<const ReportFileRow> report_file_table() { return report_files; }

}  // namespace testrun
