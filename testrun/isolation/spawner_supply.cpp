/*
 * Keeps two separate paths to a spawner, each under its own mutex. The shared path replaces a
 * failed spawner from the program file. The lane path copies living ones, and a replacement made
 * by the shared path never joins its sources. Both begin with the same first spawner, so the first
 * lane may hold the one that shared() also returns.
 */
#include "testrun/isolation/spawner_supply.h"

#include <algorithm>

namespace testrun {

SpawnerSupply::SpawnerSupply(std::shared_ptr<ProcessSpawner> first, std::span<const TestDescriptor> registry,
                             ProgramFile program)
    : current_(std::move(first)), registry_(registry), program_(std::move(program)) {
  if (current_) sources_.push_back(Source{current_, false});
}

std::shared_ptr<ProcessSpawner> SpawnerSupply::shared() {
  // Held through the start, so that callers arriving together get one replacement, not one each.
  std::lock_guard lock(mutex_);
  if (current_ && !current_->failed()) return current_;
  if (current_) current_->stop();
  current_.reset();
  if (replacing_failed_) return nullptr;
  current_ = ProcessSpawner::start_from(program_, registry_);
  replacing_failed_ = current_ == nullptr;
  return current_;
}

std::shared_ptr<ProcessSpawner> SpawnerSupply::start_for_lane() {
  std::unique_lock lock(sources_mutex_);
  if (!first_taken_) {
    first_taken_ = true;
    std::shared_ptr<ProcessSpawner> first = sources_.empty() ? nullptr : sources_.front().spawner.lock();
    if (first && !first->failed()) return first;
  }
  for (;;) {
    // Sources that have ended or failed copy nothing more.
    std::erase_if(sources_, [](const Source& source) {
      // An entry being copied stays, so that waiting lanes see a source and wait for the outcome
      // instead of returning null.
      if (source.copying) return false;
      const std::shared_ptr<ProcessSpawner> spawner = source.spawner.lock();
      return !spawner || spawner->failed();
    });
    if (siblings_failed_ || sources_.empty()) return nullptr;
    const auto free =
        std::find_if(sources_.begin(), sources_.end(), [](const Source& s) { return !s.copying; });
    if (free == sources_.end()) {
      source_freed_.wait(lock);
      continue;
    }
    std::shared_ptr<ProcessSpawner> source = free->spawner.lock();
    if (!source) continue;
    free->copying = true;
    // Copying runs unlocked, so that other lanes can copy from other sources meanwhile.
    lock.unlock();
    std::shared_ptr<ProcessSpawner> sibling = source->start_sibling();
    lock.lock();
    // Searched afresh: while unlocked, other lanes may have erased or added entries, which
    // invalidates `free`.
    for (Source& s : sources_) {
      if (s.spawner.lock() == source) s.copying = false;
    }
    if (sibling) {
      sources_.push_back(Source{sibling, false});
    } else if (!source->failed()) {
      siblings_failed_ = true;  // refused by a spawner that still answers: the system cannot
    }
    // Wakes every waiter, as a success frees two sources: the one copied and the copy.
    source_freed_.notify_all();
    if (sibling) return sibling;
  }
}

std::shared_ptr<ProcessSpawner> SpawnerSupply::start_own() const {
  return ProcessSpawner::start_from(program_, registry_);
}

bool SpawnerSupply::stop_if_failed(ProcessSpawner& spawner) {
  if (!spawner.failed()) return false;
  spawner.stop();
  return true;
}

}  // namespace testrun
