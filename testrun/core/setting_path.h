#pragma once
// IWYU pragma: private
// SettingPath: the file that an environment setting names, found once when the run
// starts. A relative path is taken from the folder the program started in, whatever
// folder a test moves to later, and symbolic links are followed to the file they
// name, so that what the runner writes reaches that file and the links stay links.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace testrun {

// An error about a file named by a setting, as one line without "error: ":
// "<setting> is `<path>`: <what failed> (<system error text>)".
struct SettingFileError {
  std::string message;
};

template <class T>
using SettingFileValue = std::variant<T, SettingFileError>;

// What a name stands for in its folder.
enum class PathKind {
  Missing,  // nothing by that name
  Regular,  // a regular file
  Special,  // a device, a FIFO or a socket: written as it is, never replaced
};

// The owner of a descriptor of a folder, opened only to name files in it.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

class SettingPath {
 public:
  // Follows `path` to the file it names: the folder that holds that file (kept open)
  // and its name there. A path that names a folder, or whose folder cannot be
  // opened, is an error.
  static SettingFileValue<SettingPath> find(std::string_view setting, const std::string& path);

  // The folder that holds the file, and the file's name in it, for the *at() calls.
  int folder() const { return folder_.get(); }
  const char* name() const { return name_.c_str(); }

  // What the name stood for when it was found, and its status then (for a file that
  // existed).
  PathKind kind() const { return kind_; }
  const struct stat& status() const { return status_; }

  // What the name stands for now (it may have changed during the run), with its
  // status, or the errno of a failed look.
  struct Now {
    PathKind kind = PathKind::Missing;
    struct stat status {};
    int error_number = 0;
  };
  Now look_again() const;

  // Whether the file that exists by this name could be opened for writing (a missing
  // file can be created when its folder lets it be); errno when not, else 0.
  int write_access() const;

  // An error about this file: what failed, and the system's words for errno.
  SettingFileError error(std::string_view what, int error_number) const;
  // An error about this file that no system call reported.
  SettingFileError error(std::string_view what) const;

 private:
  SettingPath(std::string_view setting, const std::string& given, FolderHandle folder, std::string name,
              PathKind kind, const struct stat& status);

  std::string setting_;
  std::string given_;  // the path as the setting gave it, for messages
  FolderHandle folder_;
  std::string name_;
  PathKind kind_ = PathKind::Missing;
  struct stat status_ {};
};

// The error of a path that cannot even be looked for (found before any folder is opened).
SettingFileError setting_file_error(std::string_view setting, std::string_view path, std::string_view what,
                                    int error_number);

}  // namespace testrun
