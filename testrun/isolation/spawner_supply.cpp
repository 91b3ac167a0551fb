/*
 * Keeps one shared spawner behind a lock, replacing it on request once it has failed, and starts
 * separate ones that it does not hold on to.
 */
#include "testrun/isolation/spawner_supply.h"

namespace testrun {

SpawnerSupply::SpawnerSupply(std::shared_ptr<ProcessSpawner> first, std::span<const TestDescriptor> registry,
                             ProgramFile program)
    : current_(std::move(first)), registry_(registry), program_(std::move(program)) {}

std::shared_ptr<ProcessSpawner> SpawnerSupply::shared() {
  std::lock_guard lock(mutex_);
  if (current_ && !current_->failed()) return current_;
  // Others may still hold this spawner, so it is stopped explicitly before the pointer is dropped.
  if (current_) current_->stop();
  current_.reset();
  // An absent first spawner gets here too.
  if (replacing_failed_) return nullptr;
  current_ = ProcessSpawner::start_from(program_, registry_);
  replacing_failed_ = current_ == nullptr;
  return current_;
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
