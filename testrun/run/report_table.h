#pragma once
// IWYU pragma: private
// The reports a listing or a run can write, in two tables: the console formats (one
// row per --format value) and the report files (one row per setting or option that
// names a file). The entry builds every listener of a listing or a run from them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/core/io_result.h"
#include "testrun/core/setting_path.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/parse_errors.h"
#include "testrun/options/runner_options.h"
#include "testrun/options/trace_setting.h"
#include "testrun/reports/junit_document.h"
#include "testrun/reports/report_format.h"
#include "testrun/reports/run_listeners.h"
#include "testrun/reports/timeline_listener.h"
#include "testrun/run/run_loop.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// How a console report lays out its lines; a listing takes the defaults.
struct ConsoleLayout {
  std::size_t name_width = 0;  // of the longest benchmark name
  std::optional<TimeOptions> time_options;
  bool colour = false;
  bool multithreaded = false;
};

struct ConsoleFormatRow {
  OutputFormat format;
  // The report on `output`; `listing` when it will tell of a listing, not a run.
  std::unique_ptr<ReportFormat> (*make)(ReportOutput& output, const ConsoleLayout& layout, bool listing);
};

// Every console format, one row each.
std::span<const ConsoleFormatRow> console_format_table();

// The console report of `format`, from its row.
std::unique_ptr<ReportFormat> make_console_report(OutputFormat format, ReportOutput& output,
                                                  const ConsoleLayout& layout, bool listing);

// The settings that name report files, each parsed once, from the values the
// entry read; a bad value is kept as its fatal error, which ends the program only
// when a run opens that file.
struct ReportFileSettings {
  std::variant<std::optional<TraceTarget>, FatalSettingError> trace;
  std::variant<std::optional<std::string>, FatalSettingError> html;
  std::optional<std::string> json;

  static ReportFileSettings read(const EnvLookup& env);
};

// What the rows build from.
struct ReportSources {
  const RunnerOptions& options;
  const BuildSystemSettings& build_system;
  const ReportFileSettings& files;
  const EnvLookup& settings;          // the values of the settings table, read once at the entry
  const RunSettings* run = nullptr;   // the run's settings; null in a listing
  std::string program;                // the program's file name
  JunitGrouping junit_grouping = {};  // the suites of XML_OUTPUT_FILE; none: one named after the program
};

// The listeners being built, and the run's one timeline, started (and added to
// them) by the first file that draws it.
class ReportBuild {
 public:
  ReportBuild(RunListeners& listeners, const std::string& program)
      : listeners_(listeners), program_(program) {}

  RunListeners& listeners() { return listeners_; }
  TimelineListener& timeline();

 private:
  RunListeners& listeners_;
  const std::string& program_;
  TimelineListener* timeline_ = nullptr;
};

// A report file's listener, nothing when its setting names no file, or why the file
// cannot be written.
using OpenedReport = std::variant<std::unique_ptr<RunListener>, SettingFileError, IoError>;

struct ReportFileRow {
  std::string_view name;  // the setting or the option that names the file
  bool in_listing;        // also a listing writes it
  // Where the file stands among those refused when two settings name one file: the
  // order their error names them in.
  int refusal_place;
  // The path that the setting names, nothing when it names none or is in error.
  std::optional<std::string> (*path)(const ReportSources& sources);
  // Opens the file and builds its listener; a bad setting value ends the program.
  OpenedReport (*open)(const ReportSources& sources, ReportBuild& build);
};

// Every report file, one row each, in the order a run opens them.
std::span<const ReportFileRow> report_file_table();

}  // namespace testrun
