/*
 * Opens the requested report files, gives each a report that fills a text in memory, and chains
 * those reports behind the console's through tees. The calls go in order: open, then beside before
 * the run is told, then write_all once it is over.
 */
#include "testrun/run/report_files.h"

#include "testrun/options/json_file_setting.h"
#include "testrun/reports/json_report.h"
#include "testrun/reports/junit_document.h"

namespace testrun {

SettingFileValue<RunReportFiles> RunReportFiles::open(const BuildSystemSettings& build_system,
                                                      const EnvLookup& env, const std::string& program) {
  RunReportFiles files;
  auto add = [&files](const char* setting, const std::string& path) -> std::optional<SettingFileError> {
    SettingFileValue<ReportFile> opened = ReportFile::open(setting, path);
    if (auto* error = std::get_if<SettingFileError>(&opened)) return std::move(*error);
    // Held by pointer so that the entry keeps its address when the vector grows or this object is
    // moved: the report, attached afterwards, writes into the text stored beside it.
    files.files_.push_back(
        std::make_unique<File>(File{std::get<ReportFile>(std::move(opened)), {}, nullptr}));
    return std::nullopt;
  };
  if (build_system.xml_output_file) {
    if (auto error = add(env_names::xml_output_file, *build_system.xml_output_file)) return std::move(*error);
    std::optional<JunitRunFacts::Shard> shard;
    if (build_system.shard)
      shard = JunitRunFacts::Shard{build_system.shard->index, build_system.shard->total};
    File& file = *files.files_.back();
    file.report = std::make_unique<JunitDocumentReport>(file.text, junit_run_facts_now(program, shard));
  }
  if (const std::optional<std::string> json_path = read_json_file_setting(env)) {
    if (auto error = add(env_names::json_file, *json_path)) return std::move(*error);
    File& file = *files.files_.back();
    file.report = std::make_unique<JsonReport>(file.text, JsonTimes::EveryTest);
  }
  return files;
}

ReportFormat& RunReportFiles::beside(ReportFormat& console) {
  ReportFormat* all = &console;
  for (const std::unique_ptr<File>& file : files_) {
    // Each tee wraps the chain so far: with two files the first joins console and JUnit, the
    // second joins that tee and JSON, and the second is returned. Without files the console itself
    // comes back.
    tees_.push_back(std::make_unique<TeeReport>(*all, *file->report));
    all = tees_.back().get();
  }
  return *all;
}

std::optional<SettingFileError> RunReportFiles::write_all() {
  for (const std::unique_ptr<File>& file : files_) {
    // The first failure ends the loop, so files after it are not written.
    if (auto error = file->file.write_whole(file->text.text())) return error;
  }
  return std::nullopt;
}

}  // namespace testrun
