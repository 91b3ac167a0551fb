#include "testrun/core/setting_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "testrun/core/io_result.h"
#include "testrun/core/utf8.h"

namespace testrun {
namespace {

// The most symbolic links followed before giving up, as the system does.
constexpr int most_links = 40;

// A path split at its last slash: the folder part ("." when there is none, "/" for
// a name in the root) and the name after it (empty when the path ends in a slash).
struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int open_folder(int base, const std::string& folder) {
  int fd = -1;
  do {
    fd = ::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The text of the symbolic link `name` in `folder`, or nothing (errno set).
std::optional<std::string> link_text(int folder, const char* name, std::size_t size_hint) {
  std::vector<char> buffer(size_hint + 1);
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);  // the link grew since it was looked at
  }
}

PathKind kind_of(const struct stat& status) {
  return S_ISREG(status.st_mode) ? PathKind::Regular : PathKind::Special;
}

}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

SettingFileError setting_file_error(std::string_view setting, std::string_view path, std::string_view what,
                                    int error_number) {
  return SettingFileError{std::string(setting) + " is `" + decode_utf8_lossy(path) + "`: " +
                          std::string(what) + " (" + io_error_from_errno(error_number).description + ")"};
}

SettingPath::SettingPath(std::string_view setting, const std::string& given, FolderHandle folder,
                         std::string name, PathKind kind, const struct stat& status)
    : setting_(setting),
      given_(given),
      folder_(std::move(folder)),
      name_(std::move(name)),
      kind_(kind),
      status_(status) {}

SettingFileValue<SettingPath> SettingPath::find(std::string_view setting, const std::string& path) {
  auto fail = [&](std::string_view what, int error_number) {
    return setting_file_error(setting, path, what, error_number);
  };
  // A path with an embedded NUL would silently name a different file.
  if (path.find('\0') != std::string::npos) return fail("cannot name a file", EINVAL);
  if (path.empty()) return fail("names no file", ENOENT);
  FolderHandle base;  // AT_FDCWD while empty: the folder the program runs in
  std::string rest = path;
  for (int links = 0;; ++links) {
    SplitPath split = split_path(rest);
    if (split.name.empty() || split.name == "." || split.name == "..") return fail("is a folder", EISDIR);
    FolderHandle folder(open_folder(base.get() >= 0 ? base.get() : AT_FDCWD, split.folder));
    if (folder.get() < 0) return fail("its folder cannot be opened", errno);
    struct stat status {};
    if (::fstatat(folder.get(), split.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail("cannot be looked at", errno);
      return SettingPath(setting, path, std::move(folder), std::move(split.name), PathKind::Missing, status);
    }
    if (S_ISDIR(status.st_mode)) return fail("is a folder", EISDIR);
    if (!S_ISLNK(status.st_mode)) {
      return SettingPath(setting, path, std::move(folder), std::move(split.name), kind_of(status), status);
    }
    if (links == most_links) return fail("cannot be followed", ELOOP);
    std::optional<std::string> target =
        link_text(folder.get(), split.name.c_str(), static_cast<std::size_t>(status.st_size));
    if (!target) return fail("cannot be followed", errno);
    // A relative link is taken from the folder that holds it; an absolute one from the root.
    rest = std::move(*target);
    if (rest.empty()) return fail("cannot be followed", ENOENT);
    base = std::move(folder);
  }
}

SettingPath::Now SettingPath::look_again() const {
  Now now;
  if (::fstatat(folder_.get(), name_.c_str(), &now.status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) now.error_number = errno;
    return now;
  }
  now.kind = kind_of(now.status);
  return now;
}

int SettingPath::write_access() const {
  if (kind_ == PathKind::Missing) return 0;
  return ::faccessat(folder_.get(), name_.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

SettingFileError SettingPath::error(std::string_view what, int error_number) const {
  return setting_file_error(setting_, given_, what, error_number);
}

SettingFileError SettingPath::error(std::string_view what) const {
  return SettingFileError{setting_ + " is `" + decode_utf8_lossy(given_) + "`: " + std::string(what)};
}

}  // namespace testrun
