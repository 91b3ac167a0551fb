#pragma once
// IWYU pragma: private
// RunReportFiles: the reports of a run that files receive beside the console: the
// JUnit document of XML_OUTPUT_FILE and the JSON lines of TESTRUN_JSON. Each file is
// checked before any test runs, its report kept in memory, and written whole when
// the run ends.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testrun/core/environment.h"
#include "testrun/core/setting_path.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/reports/report_file.h"
#include "testrun/reports/report_format.h"
#include "testrun/reports/tee_report.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

class RunReportFiles {
 public:
  // Opens the files that the settings ask for; `program` names the JUnit suite.
  static SettingFileValue<RunReportFiles> open(const BuildSystemSettings& build_system, const EnvLookup& env,
                                               const std::string& program);

  // The report that the run loop tells: `console`, and beside it every file's report.
  ReportFormat& beside(ReportFormat& console);

  // Writes every file's document, in the order the files were opened.
  std::optional<SettingFileError> write_all();

 private:
  struct File {
    ReportFile file;
    CollectedText text;
    std::unique_ptr<ReportFormat> report;
  };

  std::vector<std::unique_ptr<File>> files_;
  std::vector<std::unique_ptr<TeeReport>> tees_;
};

}  // namespace testrun
