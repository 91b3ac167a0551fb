#pragma once
// IWYU pragma: private
// Files whose mere presence tells a build system something about the test program.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "testrun/core/setting_path.h"

namespace testrun {

// Creates the file that `setting` names when nothing is there. Whatever is already
// there (a file with its contents, a device, a FIFO) is left as it is, but must be
// writable. Errors name the setting and the path.
std::optional<SettingFileError> mark_file(std::string_view setting, const std::string& path);

// The file that says the program ended before its run or listing was over. It is
// created at the start and removed only at a normal end, so that a crash or a fatal
// stop leaves it behind for the build system to find. Only a file that the runner
// created is ever removed, and only while it is still that file: something that was
// there before (a file, a device, a FIFO), or that took its place, stays. Nothing
// happens without a path.
class PrematureExitFile {
 public:
  static SettingFileValue<PrematureExitFile> create(std::string_view setting,
                                                    std::optional<std::string> path);

  // The program is ending normally (whatever its tests' results): removes the file.
  std::optional<SettingFileError> remove_at_normal_end();

 private:
  struct Created {
    SettingPath path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  explicit PrematureExitFile(std::optional<Created> created) : created_(std::move(created)) {}

  std::optional<Created> created_;  // the file, when the runner created it
};

}  // namespace testrun
