/*
 * Picks positions from a run's list, in plain order while no entry has a group, else from one
 * queue per group and one for the rest. take() raises a group's running count and finished()
 * lowers it, so a group's entry whose end is not reported keeps its place taken. Nothing here
 * locks; callers on several threads must.
 */
#include "testrun/run/entry_schedule.h"

#include <algorithm>
#include <map>

namespace testrun {

EntrySchedule EntrySchedule::in_order(std::size_t count) {
  EntrySchedule schedule;
  schedule.count_ = count;
  return schedule;
}

EntrySchedule EntrySchedule::with_groups(std::span<const Member> members) {
  EntrySchedule schedule;
  schedule.count_ = members.size();
  std::map<std::string_view, std::size_t> positions;
  bool any_group = false;
  for (const Member& member : members) any_group = any_group || !member.group.empty();
  // With no group named, groups_ stays empty and take() just counts up to count_.
  if (!any_group) return schedule;
  schedule.group_of_.reserve(members.size());
  for (std::size_t index = 0; index < members.size(); ++index) {
    const Member& member = members[index];
    if (member.group.empty()) {
      schedule.group_of_.push_back(no_group);
      schedule.ungrouped_.entries.push_back(index);
      continue;
    }
    const auto [found, added] = positions.emplace(member.group, schedule.groups_.size());
    if (added) schedule.groups_.push_back(Group{{}, std::max(member.at_once, 1U), 0});
    Group& group = schedule.groups_[found->second];
    // A limit of 0 counts as 1, and the smallest limit wins: 4, then 2, gives 2.
    group.at_once = std::min(group.at_once, std::max(member.at_once, 1U));
    group.queue.entries.push_back(index);
    schedule.group_of_.push_back(found->second);
  }
  return schedule;
}

std::optional<std::size_t> EntrySchedule::take() {
  if (groups_.empty()) {
    if (taken_ == count_) return std::nullopt;
    return taken_++;
  }
  // The earliest in the list of each group's first where the group has room; else
  // the first in no group.
  Queue* from = nullptr;
  Group* in_group = nullptr;
  // With positions 0 and 1 in a group limited to one and 2 in none, the calls give 0, then 2, then
  // nothing, until finished(0) makes room for 1.
  for (Group& group : groups_) {
    if (group.running >= group.at_once || !group.queue.waiting()) continue;
    if (from == nullptr || group.queue.front() < from->front()) {
      from = &group.queue;
      in_group = &group;
    }
  }
  if (from == nullptr && ungrouped_.waiting()) from = &ungrouped_;
  if (from == nullptr) return std::nullopt;
  const std::size_t index = from->front();
  ++from->next;
  if (in_group != nullptr) ++in_group->running;
  ++taken_;
  return index;
}

void EntrySchedule::finished(std::size_t index) {
  if (groups_.empty() || index >= group_of_.size()) return;
  const std::size_t group = group_of_[index];
  if (group != no_group && groups_[group].running > 0) --groups_[group].running;
}

}  // namespace testrun
