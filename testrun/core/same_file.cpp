#include "testrun/core/same_file.h"

#include <sys/stat.h>

#include <vector>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

// Where a file is: the file itself when it exists, else its name in its folder.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for a file that exists

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file that `file` names, or nothing where it cannot be found
// or is a character device, which any number of writers can share.
std::optional<FileIdentity> identity_of(const NamedFile& file) {
  SettingFileValue<SettingPath> found = SettingPath::find(file.setting, file.path);
  const auto* path = std::get_if<SettingPath>(&found);
  if (path == nullptr) return std::nullopt;
  if (path->kind() != PathKind::Missing) {
    if (S_ISCHR(path->status().st_mode)) return std::nullopt;
    return FileIdentity{path->status().st_dev, path->status().st_ino, {}};
  }
  struct stat folder {};
  if (::fstat(path->folder(), &folder) != 0) return std::nullopt;
  return FileIdentity{folder.st_dev, folder.st_ino, path->name()};
}

}  // namespace

std::optional<SettingFileError> same_file_error(std::span<const NamedFile> files) {
  std::vector<std::optional<FileIdentity>> identities;
  identities.reserve(files.size());
  for (const NamedFile& file : files) identities.push_back(identity_of(file));
  for (std::size_t later = 0; later < files.size(); ++later) {
    if (!identities[later]) continue;
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (identities[earlier] != identities[later]) continue;
      return SettingFileError{
          std::string(files[earlier].setting) + " is `" + decode_utf8_lossy(files[earlier].path) + "` and " +
          std::string(files[later].setting) + " is `" + decode_utf8_lossy(files[later].path) +
          "`: the same file, which can hold only one of them"};
    }
  }
  return std::nullopt;
}

}  // namespace testrun
