#include "testrun/run/marker_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace testrun {
namespace {

// What finding and, when nothing is there, creating a marker file gave: the file's
// identity when the runner created it.
struct Marked {
  bool created = false;
  dev_t device = 0;
  ino_t inode = 0;
};

SettingFileValue<Marked> create_unless_there(const SettingPath& where) {
  if (where.kind() != PathKind::Missing) {
    if (const int denied = where.write_access(); denied != 0) return where.error("cannot be written", denied);
    return Marked{};
  }
  int fd = -1;
  do {
    fd = ::openat(where.folder(), where.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // Something that took the name meanwhile is not the runner's to create.
  if (fd < 0 && errno == EEXIST) return Marked{};
  if (fd < 0) return where.error("cannot be created", errno);
  struct stat status {};
  const int looked = ::fstat(fd, &status);
  ::close(fd);
  if (looked != 0) return Marked{};  // created, but never to be removed without knowing it
  return Marked{true, status.st_dev, status.st_ino};
}

}  // namespace

std::optional<SettingFileError> mark_file(std::string_view setting, const std::string& path) {
  SettingFileValue<SettingPath> found = SettingPath::find(setting, path);
  if (auto* error = std::get_if<SettingFileError>(&found)) return std::move(*error);
  SettingFileValue<Marked> marked = create_unless_there(std::get<SettingPath>(found));
  if (auto* error = std::get_if<SettingFileError>(&marked)) return std::move(*error);
  return std::nullopt;
}

SettingFileValue<PrematureExitFile> PrematureExitFile::create(std::string_view setting,
                                                              std::optional<std::string> path) {
  if (!path) return PrematureExitFile(std::nullopt);
  SettingFileValue<SettingPath> found = SettingPath::find(setting, *path);
  if (auto* error = std::get_if<SettingFileError>(&found)) return std::move(*error);
  SettingPath& where = std::get<SettingPath>(found);
  SettingFileValue<Marked> marked = create_unless_there(where);
  if (auto* error = std::get_if<SettingFileError>(&marked)) return std::move(*error);
  const Marked& made = std::get<Marked>(marked);
  if (!made.created) return PrematureExitFile(std::nullopt);
  return PrematureExitFile(Created{std::move(where), made.device, made.inode});
}

std::optional<SettingFileError> PrematureExitFile::remove_at_normal_end() {
  if (!created_) return std::nullopt;
  const Created created = std::move(*created_);
  created_.reset();
  const SettingPath::Now now = created.path.look_again();
  if (now.error_number != 0) return created.path.error("cannot be looked at", now.error_number);
  // Already gone is as good as removed; another file by that name is not the runner's.
  if (now.kind != PathKind::Regular || now.status.st_dev != created.device ||
      now.status.st_ino != created.inode) {
    return std::nullopt;
  }
  if (::unlinkat(created.path.folder(), created.path.name(), 0) != 0 && errno != ENOENT) {
    return created.path.error("cannot be removed", errno);
  }
  return std::nullopt;
}

}  // namespace testrun
