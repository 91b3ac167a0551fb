/*
 * Turns an earlier run's results into the list of tests to run. The selection is filtered first,
 * then cut to one shard by recorded times, and last reordered so that failures lead. Every cut is
 * computed over the whole selection and one shard's part kept, so runners of different shards
 * agree only when they have the same selection, results and shard total.
 */
#include "testrun/run/results_order.h"

#include <algorithm>
#include <numeric>

#include "testrun/run/selection.h"
#include "testrun/run/sharding.h"

namespace testrun {

// With times {5, none, 9, 1} and two shards, the median 5 fills the gap; the order 9, 5, 5, 1
// gives {0, 1, 1, 0}, a load of 10 each.
std::vector<std::size_t> shards_by_time(std::span<const std::optional<std::int64_t>> times,
                                        std::size_t total) {
  std::vector<std::int64_t> known;
  for (const std::optional<std::int64_t>& t : times) {
    if (t) known.push_back(*t);
  }
  // With no known time every test weighs 1, so the tests are dealt to the shards in turn.
  std::int64_t median = 1;
  if (!known.empty()) {
    // Only the middle element needs its sorted place; for an even count it is the upper one, so
    // {2, 8} gives 8.
    std::nth_element(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(known.size() / 2),
                     known.end());
    median = known[known.size() / 2];
  }
  std::vector<std::size_t> by_length(times.size());
  std::iota(by_length.begin(), by_length.end(), std::size_t{0});
  // A test too quick for its measure (a time of 0) weighs as 1 ns: tests that all
  // took no time are still spread by count, not all put in the first shard.
  auto weight = [&](std::size_t i) { return std::max<std::int64_t>(1, times[i].value_or(median)); };
  // Stability keeps equal weights in list order; otherwise two runners could cut differently, and
  // a test could run twice or not at all.
  std::stable_sort(by_length.begin(), by_length.end(),
                   [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
  std::vector<std::size_t> shard_of(times.size(), 0);
  // Without shards there is no least load to find, and the loop below would index an empty vector.
  if (total == 0) return shard_of;
  std::vector<std::int64_t> load(total, 0);
  for (const std::size_t i : by_length) {
    const std::size_t least =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    shard_of[i] = least;
    // Times are at most a year each: the sum stays far from overflow for any real suite.
    load[least] = load[least] > INT64_MAX - weight(i) ? INT64_MAX : load[least] + weight(i);
  }
  return shard_of;
}

std::vector<TestDescriptor> entries_of_timed_shard(std::span<const TestDescriptor> list, Shard shard,
                                                   const LastResults& results) {
  std::vector<std::optional<std::int64_t>> times;
  times.reserve(list.size());
  for (const TestDescriptor& d : list) times.push_back(results.time_of(d.name));
  const std::vector<std::size_t> shard_of = shards_by_time(times, shard.total);
  std::vector<TestDescriptor> kept;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (shard_of[i] == shard.index) kept.push_back(list[i]);
  }
  return kept;
}

std::vector<TestDescriptor> failed_first(const std::vector<TestDescriptor>& list,
                                         const LastResultsOrder& order) {
  std::vector<bool> failed(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) failed[i] = order.results.has_failed(list[i].name);
  std::vector<TestDescriptor> ordered;
  ordered.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (failed[i]) ordered.push_back(list[i]);
  }
  if (order.only_failed) return ordered;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!failed[i]) ordered.push_back(list[i]);
  }
  return ordered;
}

std::vector<TestDescriptor> select_tests_in_results_order(std::span<const TestDescriptor> registry,
                                                          const RunnerOptions& options,
                                                          std::optional<Shard> shard,
                                                          const LastResultsOrder* order) {
  // Without earlier results there are no times to cut by.
  if (order == nullptr) return select_tests_of_shard(registry, options, shard);
  std::vector<TestDescriptor> selected = select_tests(registry, options);
  if (shard)
    selected = entries_of_timed_shard(std::span<const TestDescriptor>(selected), *shard, order->results);
  // Comes after the cut: with only_failed, a shard gets just the failures that fell to it, perhaps
  // none.
  return failed_first(selected, *order);
}

}  // namespace testrun
