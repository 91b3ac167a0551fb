#pragma once
// Files whose mere presence tells a build system something about the test program.

#include <optional>
#include <string>

#include "testrun/core/io_result.h"

namespace testrun {

// Creates the file at `path` when it does not exist; an existing file keeps its contents.
IoResult touch_file(const std::string& path);

// The file that says the program ended before its run or listing was over. It is
// created at the start and removed only at a normal end, so that a crash or a fatal
// stop leaves it behind for the build system to find. Nothing happens without a path.
class PrematureExitFile {
 public:
  static IoValue<PrematureExitFile> create(std::optional<std::string> path);

  // The program is ending normally (whatever its tests' results): removes the file.
  IoResult remove_at_normal_end();

 private:
  explicit PrematureExitFile(std::optional<std::string> path) : path_(std::move(path)) {}

  std::optional<std::string> path_;
};

}  // namespace testrun
