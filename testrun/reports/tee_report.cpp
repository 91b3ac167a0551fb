/*
 * Forwards each reporting step to two reports in a fixed order, so that both see the same run.
 * Steps that only succeed or fail share one helper, which hands the same call to the first report
 * and then the second. The end of the run is written out separately, because its answers must be
 * combined as well as its errors.
 */
#include "testrun/reports/tee_report.h"

namespace testrun {
namespace {

template <class Operation>
IoResult both(ReportFormat& first, ReportFormat& second, Operation operation) {
  // After an error from the first report the second is not told of this step, and the first's
  // error is returned.
  if (IoResult r = operation(first); !r.ok()) return r;
  return operation(second);
}

}  // namespace

IoResult TeeReport::listing_started() {
  return both(first_, second_, [](ReportFormat& r) { return r.listing_started(); });
}

IoResult TeeReport::test_listed(const TestDescriptor& descriptor, std::string_view kind_word) {
  return both(first_, second_, [&](ReportFormat& r) { return r.test_listed(descriptor, kind_word); });
}

IoResult TeeReport::listing_finished(const ListingCounts& counts) {
  return both(first_, second_, [&](ReportFormat& r) { return r.listing_finished(counts); });
}

IoResult TeeReport::run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  return both(first_, second_, [&](ReportFormat& r) { return r.run_started(test_count, shuffle_seed); });
}

IoResult TeeReport::test_started(const TestDescriptor& descriptor) {
  return both(first_, second_, [&](ReportFormat& r) { return r.test_started(descriptor); });
}

IoResult TeeReport::test_running_long(const TestDescriptor& descriptor) {
  return both(first_, second_, [&](ReportFormat& r) { return r.test_running_long(descriptor); });
}

IoResult TeeReport::test_finished(const FinishedTest& finished, const RunSummary& summary) {
  return both(first_, second_, [&](ReportFormat& r) { return r.test_finished(finished, summary); });
}

IoValue<bool> TeeReport::run_finished(const RunSummary& summary) {
  IoValue<bool> first = first_.run_finished(summary);
  // Only an error stops here. An answer of false means a failed run, and the second report must
  // still get to finish.
  if (std::holds_alternative<IoError>(first)) return first;
  IoValue<bool> second = second_.run_finished(summary);
  if (std::holds_alternative<IoError>(second)) return second;
  return std::get<bool>(first) && std::get<bool>(second);
}

// One interested report is enough, since both are handed the same summary.
bool TeeReport::reads_summary_outputs() const {
  return first_.reads_summary_outputs() || second_.reads_summary_outputs();
}

}  // namespace testrun
