#pragma once
// IWYU pragma: private
// The spawner one lane starts its processes through: a spawner of its own (see
// SpawnerSupply::start_for_lane), started when the lane first needs it and again in
// place of one that has failed (which is stopped); the shared spawner when none of
// its own can be started.

#include <memory>

namespace testrun {

class ProcessSpawner;
class SpawnerSupply;

class LaneSpawner {
 public:
  // Without `supply` there is no spawner: the lane starts its processes itself.
  explicit LaneSpawner(std::shared_ptr<SpawnerSupply> supply);
  LaneSpawner(const LaneSpawner&) = delete;
  LaneSpawner& operator=(const LaneSpawner&) = delete;
  ~LaneSpawner();

  // The spawner to ask now; null when there is none. Call from one thread at a time.
  std::shared_ptr<ProcessSpawner> get();

 private:
  std::shared_ptr<SpawnerSupply> supply_;
  std::shared_ptr<ProcessSpawner> own_;
  bool own_refused_ = false;  // none of its own could be started: the shared one serves
};

}  // namespace testrun
