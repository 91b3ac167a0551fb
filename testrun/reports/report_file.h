#pragma once
// IWYU pragma: private
// ReportFile: a file that a setting asks the runner to write a report to, checked
// when the run starts and written whole when it ends.

#include <optional>
#include <string>
#include <string_view>

#include "testrun/core/owned_fd.h"
#include "testrun/core/setting_path.h"

namespace testrun {

// What the path names is never removed or replaced by anything but a complete
// document: a regular file (or none) is replaced at the end by a whole new one,
// written beside it and renamed over it, so that a run that stops early leaves the
// older file as it was and never half a document; a device or a FIFO is opened at
// the start and receives the document as it is; a symbolic link stays a link and
// its target receives the document.
class ReportFile {
 public:
  // Finds the file and checks that the document can be written there (a missing
  // folder, a folder where the file should be, a file or folder that cannot be
  // written, a FIFO that nobody reads): errors name the setting and the path.
  static SettingFileValue<ReportFile> open(std::string_view setting, const std::string& path);

  // Writes `document` as the whole content of the file.
  std::optional<SettingFileError> write_whole(std::string_view document);

 private:
  ReportFile(SettingPath path, OwnedFd special) : path_(std::move(path)), special_(std::move(special)) {}

  std::optional<SettingFileError> replace_with(std::string_view document);

  SettingPath path_;
  OwnedFd special_;  // the open device or FIFO, when the path names one
};

}  // namespace testrun
