/*
 * Hands one stream of listing and run events to several listeners, so the code that raises the
 * events deals with a single RunListener. Events that answer an IoResult go through the each
 * template, while the void ones loop over listeners_ directly and so reach the whole list.
 * run_finished and run_ended have loops of their own because they answer other types. A listener
 * added late misses the events already told.
 */
#include "testrun/reports/run_listeners.h"

#include <utility>
#include <variant>

namespace testrun {

void RunListeners::add(RunListener& listener) {
  listeners_.push_back(&listener);
  // The answer is taken once, here, so a later change in what the listener says goes unnoticed.
  reads_summary_outputs_ = reads_summary_outputs_ || listener.reads_summary_outputs();
}

void RunListeners::add(std::unique_ptr<RunListener> listener) {
  // This comes first because the move below empties the parameter. Moving a unique_ptr leaves the
  // object where it is, so the raw pointer in listeners_ stays good while owned_ holds it.
  add(*listener);
  owned_.push_back(std::move(listener));
}

IoResult RunListeners::listing_started() {
  return each([](RunListener& l) { return l.listing_started(); });
}

IoResult RunListeners::test_listed(const TestDescriptor& descriptor, std::string_view kind_word) {
  return each([&](RunListener& l) { return l.test_listed(descriptor, kind_word); });
}

IoResult RunListeners::listing_finished(const ListingCounts& counts) {
  return each([&](RunListener& l) { return l.listing_finished(counts); });
}

IoResult RunListeners::run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  return each([&](RunListener& l) { return l.run_started(test_count, shuffle_seed); });
}

IoResult RunListeners::test_started(const TestDescriptor& descriptor) {
  return each([&](RunListener& l) { return l.test_started(descriptor); });
}

void RunListeners::test_launched(std::size_t id, const TestDescriptor& descriptor,
                                 std::optional<std::int64_t> pid, Clock::time_point at) {
  for (RunListener* listener : listeners_) listener->test_launched(id, descriptor, pid, at);
}

void RunListeners::test_launched_on_worker(std::size_t id, const TestDescriptor& descriptor,
                                           const WorkerPlace& place, Clock::time_point at) {
  // Forwarded as the same event: calling test_launched here would lose the program and lane for
  // listeners that override this one.
  for (RunListener* listener : listeners_) listener->test_launched_on_worker(id, descriptor, place, at);
}

IoResult RunListeners::test_running_long(const TestDescriptor& descriptor) {
  return each([&](RunListener& l) { return l.test_running_long(descriptor); });
}

void RunListeners::test_marked_running_long(std::size_t id, Clock::time_point at) {
  for (RunListener* listener : listeners_) listener->test_marked_running_long(id, at);
}

IoResult RunListeners::test_ended(const FinishedTest& finished, Clock::time_point at) {
  return each([&](RunListener& l) { return l.test_ended(finished, at); });
}

IoResult RunListeners::test_finished(const FinishedTest& finished, const RunSummary& summary) {
  return each([&](RunListener& l) { return l.test_finished(finished, summary); });
}

void RunListeners::run_stopped_early(Clock::time_point at) {
  for (RunListener* listener : listeners_) listener->run_stopped_early(at);
}

IoValue<bool> RunListeners::run_finished(const RunSummary& summary) {
  bool succeeded = true;
  for (RunListener* listener : listeners_) {
    IoValue<bool> answer = listener->run_finished(summary);
    if (std::holds_alternative<IoError>(answer)) return answer;
    // A false answer does not end the loop, so later listeners still write their endings. With no
    // listeners the answer is true, whatever the summary counts.
    succeeded = succeeded && std::get<bool>(answer);
  }
  return succeeded;
}

std::optional<SettingFileError> RunListeners::run_ended() {
  for (RunListener* listener : listeners_) {
    if (auto error = listener->run_ended()) return error;
  }
  return std::nullopt;
}

}  // namespace testrun
