#pragma once
// IWYU pragma: private
// Two settings that name one file the runner writes: each document (or marker) needs
// a file of its own, or one would be written over the other and lost.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "testrun/core/setting_path.h"

namespace testrun {

// A file that a setting (or an option) names, as given.
struct NamedFile {
  std::string_view setting;
  std::string path;
};

// An error for the first two of `files` that name one file: the same path, two
// spellings of it, or a symbolic link to it. Files are compared by the folder that
// holds them and their name there, and files that exist by device and inode. A
// character device (such as /dev/null) may be named by any number of settings; a
// path that cannot be found is left to the error of its own setting.
std::optional<SettingFileError> same_file_error(std::span<const NamedFile> files);

}  // namespace testrun
