#pragma once
// IWYU pragma: private
// ReportFormat: the interface every console report format implements.

#include "testrun/reports/run_listener.h"

namespace testrun {

// A listener that writes a report as the listing or run goes. Its eight operations
// are those of RunListener, each writing its part of the report:
//   1. listing_started  2. test_listed  3. listing_finished
//   4. run_started  5. test_started  6. test_running_long  7. test_finished
//   8. run_finished, which answers whether the run succeeded.
// An operation a format does not override writes nothing. Unlike other listeners, a
// report reads the outputs in the summary's lists unless it says otherwise.
class ReportFormat : public RunListener {
 public:
  bool reads_summary_outputs() const override { return true; }
};

}  // namespace testrun
