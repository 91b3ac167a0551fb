#pragma once
// IWYU pragma: private
// Puts the lanes' records back in the order the lanes took their tests. A lane
// posts its test's start just after taking the test, so two lanes that took tests
// one after the other may post their starts the other way round; the listeners hear
// of starts in the order the tests were taken, and of each lane's records in the
// order it posted them.

#include <cstddef>
#include <deque>
#include <vector>

#include "testrun/run/lane_board.h"

namespace testrun {

class LaneRecordOrder {
 public:
  explicit LaneRecordOrder(std::size_t lane_count) : held_(lane_count) {}

  // Takes `record` in, then hands `hear` every record now in order: this one, and
  // any held ones it lets through.
  template <typename Hear>
  void add(LaneRecord* record, Hear&& hear) {
    std::deque<LaneRecord*>& lane = held_[record->lane];
    if (!lane.empty() || !in_order(*record)) {
      lane.push_back(record);
      ++held_count_;
      return;
    }
    pass(record, hear);
    while (held_count_ != 0 && release_one_lane(hear)) {
    }
  }

  // Hands `drop` every record still held.
  template <typename Drop>
  void drop_held(Drop&& drop) {
    for (std::deque<LaneRecord*>& lane : held_) {
      for (LaneRecord* record : lane) drop(record);
      lane.clear();
    }
    held_count_ = 0;
  }

 private:
  bool in_order(const LaneRecord& record) const {
    return record.kind != LaneRecord::Kind::Started || record.ticket == next_ticket_;
  }

  template <typename Hear>
  void pass(LaneRecord* record, Hear& hear) {
    if (record->kind == LaneRecord::Kind::Started) ++next_ticket_;
    hear(record);
  }

  // Lets through the held records of the first lane whose next one is in order.
  template <typename Hear>
  bool release_one_lane(Hear& hear) {
    for (std::deque<LaneRecord*>& lane : held_) {
      if (lane.empty() || !in_order(*lane.front())) continue;
      while (!lane.empty() && in_order(*lane.front())) {
        LaneRecord* record = lane.front();
        lane.pop_front();
        --held_count_;
        pass(record, hear);
      }
      return true;
    }
    return false;
  }

  std::vector<std::deque<LaneRecord*>> held_;  // per lane, in the order it posted them
  std::size_t held_count_ = 0;
  std::size_t next_ticket_ = 0;  // the next start to tell, in the order tests were taken
};

}  // namespace testrun
