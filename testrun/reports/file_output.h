#pragma once
// FileOutput: a report output that writes to a file instead of standard output.

#include <memory>
#include <string>

#include "testrun/core/io_result.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// A file written when the output is flushed: writes are kept in memory until then.
// Opening checks that the file can be created and removes any older file of that
// name, so that a program that stops before its report is complete leaves no file
// (a reader then knows there is no document rather than finding half of one).
class FileOutput final : public ReportOutput {
 public:
  static IoValue<std::unique_ptr<FileOutput>> create(const std::string& path);

  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  ~FileOutput() override;

  IoResult write(std::string_view bytes) override;
  // The first flush creates the file; every flush writes what was kept since the last.
  IoResult flush() override;

 private:
  explicit FileOutput(std::string path) : path_(std::move(path)) {}

  std::string path_;
  std::string pending_;
  int fd_ = -1;
};

}  // namespace testrun
