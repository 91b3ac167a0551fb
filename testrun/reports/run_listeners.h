#pragma once
// IWYU pragma: private
// RunListeners: the one list of listeners that a listing or a run tells of every event.

#include <memory>
#include <vector>

#include "testrun/reports/run_listener.h"

namespace testrun {

// Tells every listener each event, in the order they were added. An event that
// writes stops at the first output error, which it answers: the listeners after it
// are not told. A run succeeds when every listener answers success.
class RunListeners final : public RunListener {
 public:
  RunListeners() = default;
  RunListeners(const RunListeners&) = delete;
  RunListeners& operator=(const RunListeners&) = delete;

  // Adds a listener that the caller keeps alive as long as this list.
  void add(RunListener& listener);
  // Adds a listener that this list keeps.
  void add(std::unique_ptr<RunListener> listener);

  IoResult listing_started() override;
  IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) override;
  IoResult listing_finished(const ListingCounts& counts) override;
  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_started(const TestDescriptor& descriptor) override;
  void test_launched(std::size_t id, const TestDescriptor& descriptor, std::optional<std::int64_t> pid,
                     Clock::time_point at) override;
  void test_launched_on_worker(std::size_t id, const TestDescriptor& descriptor, const WorkerPlace& place,
                               Clock::time_point at) override;
  IoResult test_running_long(const TestDescriptor& descriptor) override;
  void test_marked_running_long(std::size_t id, Clock::time_point at) override;
  IoResult test_ended(const FinishedTest& finished, Clock::time_point at) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  void run_stopped_early(Clock::time_point at) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;
  // Stops at the first listener whose file cannot be written.
  std::optional<SettingFileError> run_ended() override;
  // Outputs are kept in the summary when any listener reads them there.
  bool reads_summary_outputs() const override { return reads_summary_outputs_; }

 private:
  template <class Event>
  IoResult each(Event event) {
    for (RunListener* listener : listeners_) {
      if (IoResult r = event(*listener); !r.ok()) return r;
    }
    return {};
  }

  std::vector<RunListener*> listeners_;
  std::vector<std::unique_ptr<RunListener>> owned_;
  bool reads_summary_outputs_ = false;
};

}  // namespace testrun
