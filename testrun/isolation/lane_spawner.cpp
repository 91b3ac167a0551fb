/*
 * Each call to get() checks the cached spawner again, so a failure is noticed at the next request.
 */
#include "testrun/isolation/lane_spawner.h"

#include "testrun/isolation/process_spawner.h"
#include "testrun/isolation/spawner_supply.h"

namespace testrun {

LaneSpawner::LaneSpawner(std::shared_ptr<SpawnerSupply> supply) : supply_(std::move(supply)) {}

LaneSpawner::~LaneSpawner() = default;

std::shared_ptr<ProcessSpawner> LaneSpawner::get() {
  if (!supply_) return nullptr;
  if (own_ && !SpawnerSupply::stop_if_failed(*own_)) return own_;
  own_.reset();
  if (!own_refused_) {
    own_ = supply_->start_for_lane();
    if (own_) return own_;
    // Never cleared, so later calls go straight to the shared spawner without another start
    // attempt.
    own_refused_ = true;
  }
  return supply_->shared();
}

}  // namespace testrun
