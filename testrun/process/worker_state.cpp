/*
 * Shares one 64-bit word between two processes through a mapped memory file. create() makes, sizes
 * and seals the file, map() maps it again from a descriptor, and mark_started() and started() then
 * write and read the word without a system call. Each object owns its own mapping and unmaps it
 * once.
 */
#include "testrun/process/worker_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace testrun {
namespace {

// Shared between processes, the word must be lock-free: a lock would live in one of them.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

constexpr off_t page_size = 4096;

std::uint64_t* map_page(int fd) {
  void* mapped = ::mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(mapped);
}

}  // namespace

std::optional<std::pair<WorkerStatePage, OwnedFd>> WorkerStatePage::create() {
#if defined(__linux__) && defined(MFD_ALLOW_SEALING)
  OwnedFd fd(::memfd_create("testrun-worker-state", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd || ::ftruncate(fd.get(), page_size) != 0) return std::nullopt;
  // The seals must follow ftruncate, which F_SEAL_GROW would make fail; F_SEAL_SEAL then keeps the
  // set of seals as it is.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return std::nullopt;
  std::uint64_t* word = map_page(fd.get());
  if (word == nullptr) return std::nullopt;
  return std::make_pair(WorkerStatePage(word), std::move(fd));
#else
  return std::nullopt;
#endif
}

std::optional<WorkerStatePage> WorkerStatePage::map(int fd) {
  struct stat status {};
  // Touching a mapped page beyond the end of its file raises SIGBUS, so the size is checked before
  // mapping.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != page_size)
    return std::nullopt;
  std::uint64_t* word = map_page(fd);
  if (word == nullptr) return std::nullopt;
  return WorkerStatePage(word);
}

WorkerStatePage& WorkerStatePage::operator=(WorkerStatePage&& other) noexcept {
  if (this != &other) {
    if (word_ != nullptr) ::munmap(word_, page_size);
    word_ = std::exchange(other.word_, nullptr);
  }
  return *this;
}

WorkerStatePage::~WorkerStatePage() {
  if (word_ != nullptr) ::munmap(word_, page_size);
}

void WorkerStatePage::mark_started(std::uint64_t sequence) {
  // The release store pairs with the acquire load in started().
  std::atomic_ref<std::uint64_t>(*word_).store(sequence, std::memory_order_release);
}

std::uint64_t WorkerStatePage::started() const {
  return std::atomic_ref<std::uint64_t>(*word_).load(std::memory_order_acquire);
}

}  // namespace testrun
