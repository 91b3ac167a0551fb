#pragma once
// FileOutput: a report output that writes to a file instead of standard output.

#include <memory>
#include <string>

#include "runner/core/io_result.h"
#include "runner/terminal/report_output.h"

namespace testrun {

// A file created (or emptied) when opened; unbuffered like plain standard output.
class FileOutput final : public ReportOutput {
 public:
  static IoValue<std::unique_ptr<FileOutput>> create(const std::string& path);

  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  ~FileOutput() override;

  IoResult write(std::string_view bytes) override;
  IoResult flush() override { return {}; }

 private:
  explicit FileOutput(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace testrun
