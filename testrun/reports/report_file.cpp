#include "testrun/reports/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace testrun {
namespace {

// Writes all of `bytes`; errno of the write that failed, or 0.
int write_everything(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// A new file of the runner's own beside the document, with a name of its own.
struct FileBeside {
  OwnedFd fd;
  std::string name;
  int error_number = 0;
};

FileBeside create_beside(int folder, mode_t mode) {
  FileBeside file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.name = ".testrun-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd =
        ::openat(folder, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.fd.reset(fd);
      file.error_number = 0;
      return file;
    }
    file.error_number = errno;
    if (errno != EEXIST && errno != EINTR) break;
  }
  return file;
}

// Opens a device or FIFO for writing. A FIFO that nobody reads is an error now
// rather than a wait without end; what was opened is then written in blocking mode.
OwnedFd open_special(const SettingPath& path, int& error_number) {
  OwnedFd fd(::openat(path.folder(), path.name(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    error_number = errno;
    return fd;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error_number = errno;
    return OwnedFd();
  }
  return fd;
}

}  // namespace

SettingFileValue<ReportFile> ReportFile::open(std::string_view setting, const std::string& path) {
  SettingFileValue<SettingPath> found = SettingPath::find(setting, path);
  if (auto* error = std::get_if<SettingFileError>(&found)) return std::move(*error);
  SettingPath& where = std::get<SettingPath>(found);
  if (where.kind() == PathKind::Special) {
    int error_number = 0;
    OwnedFd special = open_special(where, error_number);
    if (!special) return where.error("cannot be opened for writing", error_number);
    return ReportFile(std::move(where), std::move(special));
  }
  if (const int denied = where.write_access(); denied != 0) return where.error("cannot be written", denied);
  // The document will be written beside the file and renamed over it: that must be
  // possible in its folder. The trial file is the runner's own and goes at once.
  FileBeside trial = create_beside(where.folder(), 0600);
  if (!trial.fd) return where.error("cannot be created in its folder", trial.error_number);
  ::unlinkat(where.folder(), trial.name.c_str(), 0);
  return ReportFile(std::move(where), OwnedFd());
}

std::optional<SettingFileError> ReportFile::write_whole(std::string_view document) {
  if (path_.kind() != PathKind::Special) return replace_with(document);
  if (!special_) return path_.error("cannot be written twice", EBADF);
  if (const int failed = write_everything(special_.get(), document); failed != 0) {
    return path_.error("cannot be written", failed);
  }
  if (::close(special_.release()) != 0 && errno != EINTR) return path_.error("cannot be written", errno);
  return std::nullopt;
}

std::optional<SettingFileError> ReportFile::replace_with(std::string_view document) {
  const SettingPath::Now now = path_.look_again();
  if (now.error_number != 0) return path_.error("cannot be looked at", now.error_number);
  if (now.kind == PathKind::Special) {
    return path_.error("is no longer a regular file (something else took its place during the run)");
  }
  const bool replacing = now.kind == PathKind::Regular;
  FileBeside beside = create_beside(path_.folder(), replacing ? (now.status.st_mode & 07777) : 0666);
  if (!beside.fd) return path_.error("cannot be created in its folder", beside.error_number);
  auto abandon = [&](std::string_view what, int error_number) {
    ::unlinkat(path_.folder(), beside.name.c_str(), 0);
    return path_.error(what, error_number);
  };
  if (replacing) {
    // The new file keeps the older one's permissions (the creation mask narrowed
    // them) and, where the runner may give it, its owner.
    (void)::fchmod(beside.fd.get(), now.status.st_mode & 07777);
    if (now.status.st_uid != ::geteuid() || now.status.st_gid != ::getegid()) {
      (void)::fchown(beside.fd.get(), now.status.st_uid, now.status.st_gid);
    }
  }
  if (const int failed = write_everything(beside.fd.get(), document); failed != 0) {
    return abandon("cannot be written", failed);
  }
  if (::close(beside.fd.release()) != 0 && errno != EINTR) return abandon("cannot be written", errno);
  if (::renameat(path_.folder(), beside.name.c_str(), path_.folder(), path_.name()) != 0) {
    return abandon("cannot be replaced", errno);
  }
  return std::nullopt;
}

}  // namespace testrun
