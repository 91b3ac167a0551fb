#pragma once
// IWYU pragma: private
// Which entry of a run's list is taken next when tests of a group may run only so
// many at a time. A group's tests are the part of the run that cannot spread over
// the threads, so a group's next entry is taken as soon as the group has room (the
// earliest in the list of those groups' next entries); else the next entry in no
// group. Entries of a full group wait, in their order, while the others run around
// them; without any group the list is taken in order.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace testrun {

class EntrySchedule {
 public:
  // An entry's group (empty: none) and how many of the group's tests may run at
  // once (at least 1; where a group's entries differ, the smallest holds).
  struct Member {
    std::string_view group;
    unsigned at_once = 0;
  };

  // `count` entries in no group.
  static EntrySchedule in_order(std::size_t count);
  // One member per entry, in the list's order.
  static EntrySchedule with_groups(std::span<const Member> members);

  // The entry to run next, taken; nothing when every entry left waits for its group
  // (or none is left).
  std::optional<std::size_t> take();
  // The taken entry `index` ended: its group has room again.
  void finished(std::size_t index);
  // Whether every entry was taken.
  bool all_taken() const { return taken_ == count_; }
  // Whether an entry waits for room in its group.
  bool has_groups() const { return !groups_.empty(); }

 private:
  static constexpr std::size_t no_group = static_cast<std::size_t>(-1);

  // The entries of one group (or those in none) in list order, and the first not taken.
  struct Queue {
    std::vector<std::size_t> entries;
    std::size_t next = 0;
    bool waiting() const { return next < entries.size(); }
    std::size_t front() const { return entries[next]; }
  };
  struct Group {
    Queue queue;
    unsigned at_once = 1;
    unsigned running = 0;
  };

  std::size_t count_ = 0;
  std::size_t taken_ = 0;
  Queue ungrouped_;
  std::vector<Group> groups_;
  std::vector<std::size_t> group_of_;  // per entry: its group's position in groups_, or no_group
};

}  // namespace testrun
