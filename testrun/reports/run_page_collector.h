#pragma once
// IWYU pragma: private
// RunPageCollector: the report that gathers what the run's HTML page shows, beside
// the console report. It writes nothing; the page is made from what it gathered
// when the run ends.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "testrun/reports/run_listener.h"
#include "testrun/reports/run_page.h"

namespace testrun {

// How much of the failures the page keeps, so that the page (and what is kept for
// it during the run) stays bounded however much the tests write.
struct PageLimits {
  std::size_t output_per_test = std::size_t{32} << 10;  // bytes of one test's output
  std::size_t output_in_all = std::size_t{2} << 20;     // bytes of output of all failures together
  std::size_t message_per_test = std::size_t{4} << 10;  // bytes of one failure's message
  std::size_t listed_failures = 500;                    // failures listed; later ones are only counted
};

class RunPageCollector final : public RunListener {
 public:
  explicit RunPageCollector(RunPageSettings settings, PageLimits limits = {});

  // Keeps the shuffle seed for the page's settings.
  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  // Keeps a failed or flaky test's name, verdict, message and output, within the limits.
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  // Keeps the counts; answers whether the run succeeded.
  IoValue<bool> run_finished(const RunSummary& summary) override;
  // What the page shows of outputs is kept at test_finished: it reads no summary outputs.

  // The page's data, with the run's timeline. Call once, after the run.
  RunPage take_page(Timeline timeline);

 private:
  IoResult flaky_test(const FinishedTest& finished);

  PageLimits limits_;
  RunPage page_;
  std::size_t output_kept_ = 0;  // bytes of output kept for all failures
};

}  // namespace testrun
