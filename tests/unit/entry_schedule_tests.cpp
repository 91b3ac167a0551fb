// Tests of the schedule that says which entry a free lane takes next: a table of
// entries with groups and durations run on some lanes, tick by tick, with the order
// in which they were taken; and the bounds every run keeps.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/run/entry_schedule.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::EntrySchedule;

struct Planned {
  std::string_view name;
  std::string_view group;  // empty: none
  unsigned at_once;
  int ticks;  // how long it runs
};

struct Simulated {
  std::string order;        // names in the order taken, one space apart
  bool bounds_kept = true;  // no group ever ran more than its (smallest) bound at once
  bool never_idle = true;   // no lane was idle while an entry it could take waited
};

// Runs `plan` on `lanes` lanes: at each tick the tests due end, then each free lane
// takes what the schedule gives.
Simulated simulate(const std::vector<Planned>& plan, std::size_t lanes) {
  std::vector<EntrySchedule::Member> members;
  members.reserve(plan.size());
  for (const Planned& p : plan) members.push_back(EntrySchedule::Member{p.group, p.at_once});
  EntrySchedule schedule = EntrySchedule::with_groups(members);
  struct Running {
    std::size_t index;
    int ends_at;
  };
  std::vector<Running> running;
  std::vector<bool> taken(plan.size(), false);
  Simulated result;
  for (int now = 0; !schedule.all_taken() || !running.empty(); ++now) {
    for (auto it = running.begin(); it != running.end();) {
      if (it->ends_at <= now) {
        schedule.finished(it->index);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    while (running.size() < lanes) {
      const std::optional<std::size_t> next = schedule.take();
      if (!next) break;
      taken[*next] = true;
      if (!result.order.empty()) result.order += ' ';
      result.order += plan[*next].name;
      running.push_back(Running{*next, now + plan[*next].ticks});
    }
    // What is left for a free lane: an entry whose group is below its bound.
    for (const Planned& p : plan) {
      if (p.group.empty()) continue;
      unsigned bound = p.at_once;
      for (const Planned& q : plan) {
        if (q.group == p.group) bound = std::min(bound, q.at_once);
      }
      const auto in_group = static_cast<unsigned>(std::count_if(
          running.begin(), running.end(), [&](const Running& r) { return plan[r.index].group == p.group; }));
      if (in_group > bound) result.bounds_kept = false;
    }
    if (running.size() < lanes) {
      for (std::size_t i = 0; i < plan.size(); ++i) {
        if (taken[i]) continue;
        const auto in_group =
            static_cast<unsigned>(std::count_if(running.begin(), running.end(), [&](const Running& r) {
              return !plan[i].group.empty() && plan[r.index].group == plan[i].group;
            }));
        unsigned bound = plan[i].at_once;
        for (const Planned& q : plan) {
          if (q.group == plan[i].group) bound = std::min(bound, q.at_once);
        }
        if (plan[i].group.empty() || in_group < bound) result.never_idle = false;
      }
    }
  }
  return result;
}

void lanes_take_what_can_run_around_full_groups() {
  struct Case {
    const char* what;
    std::vector<Planned> plan;
    std::size_t lanes;
    std::string order;
  };
  const Case cases[] = {
      {"no group: in order", {{"a", "", 0, 1}, {"b", "", 0, 1}, {"c", "", 0, 1}}, 2, "a b c"},
      {"a group's next goes first once the group has room",
       {{"a", "db", 1, 1}, {"b", "", 0, 1}, {"c", "db", 1, 1}},
       1,
       "a c b"},
      {"a group's first goes ahead of earlier entries in no group",
       {{"x1", "", 0, 1}, {"db1", "db", 1, 1}, {"x2", "", 0, 1}, {"x3", "", 0, 1}, {"db2", "db", 1, 1}},
       2,
       "db1 x1 db2 x2 x3"},
      {"groups with room go by their next entries' order",
       {{"b1", "b", 1, 1}, {"a1", "a", 1, 2}, {"b2", "b", 1, 1}, {"a2", "a", 1, 1}, {"x", "", 0, 1}},
       2,
       "b1 a1 b2 a2 x"},
      {"a full group's next waits while others run",
       {{"db1", "db", 1, 3}, {"db2", "db", 1, 1}, {"x", "", 0, 1}, {"y", "", 0, 1}, {"z", "", 0, 1}},
       2,
       "db1 x y z db2"},
      {"a group of two at once",
       {{"p1", "p", 2, 2}, {"p2", "p", 2, 2}, {"p3", "p", 2, 2}, {"p4", "p", 2, 2}, {"x", "", 0, 1}},
       3,
       "p1 p2 x p3 p4"},
      {"the smallest bound of a group holds",
       {{"p1", "p", 3, 2}, {"p2", "p", 1, 2}, {"p3", "p", 3, 2}, {"x", "", 0, 6}},
       3,
       "p1 x p2 p3"},
      {"two groups side by side",
       {{"a1", "a", 1, 2}, {"a2", "a", 1, 2}, {"b1", "b", 1, 2}, {"b2", "b", 1, 2}},
       4,
       "a1 b1 a2 b2"},
      {"every entry left waits: the lane idles until a group frees",
       {{"a1", "a", 1, 1}, {"a2", "a", 1, 1}, {"a3", "a", 1, 1}},
       3,
       "a1 a2 a3"},
  };
  for (const Case& c : cases) {
    const Simulated result = simulate(c.plan, c.lanes);
    check_eq(std::string(c.what) + ": " + result.order, std::string(c.what) + ": " + c.order);
    check(result.bounds_kept, c.what);
    check(result.never_idle, c.what);
  }
}

// Without a group the schedule hands out the entries in order, and nothing after.
void without_groups_entries_come_in_order() {
  EntrySchedule schedule = EntrySchedule::in_order(3);
  check(!schedule.has_groups(), "!schedule.has_groups()");
  for (std::size_t expected = 0; expected < 3; ++expected) {
    check_eq(schedule.take(), std::optional<std::size_t>(expected));
  }
  check(schedule.all_taken(), "schedule.all_taken()");
  check(!schedule.take(), "!schedule.take()");
  const EntrySchedule::Member none[] = {{"", 0}, {"", 0}};
  check(!EntrySchedule::with_groups(none).has_groups(), "members in no group make no groups");
}

// A group's next entry waits until one of the group's running tests ended.
void a_full_group_waits_for_its_test_to_end() {
  const EntrySchedule::Member members[] = {{"db", 1}, {"db", 1}};
  EntrySchedule schedule = EntrySchedule::with_groups(members);
  check_eq(schedule.take(), std::optional<std::size_t>(0));
  check(!schedule.take(), "the group is full");
  check(!schedule.all_taken(), "one entry waits");
  schedule.finished(0);
  check_eq(schedule.take(), std::optional<std::size_t>(1));
  check(schedule.all_taken(), "schedule.all_taken()");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_full_group_waits_for_its_test_to_end", a_full_group_waits_for_its_test_to_end),
    testrun::test_case("lanes_take_what_can_run_around_full_groups",
                       lanes_take_what_can_run_around_full_groups),
    testrun::test_case("without_groups_entries_come_in_order", without_groups_entries_come_in_order),
};

}  // namespace

int main() { testrun::run_registry(registry); }
