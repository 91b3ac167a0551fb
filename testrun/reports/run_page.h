#pragma once
// IWYU pragma: private
// The run as one self-contained HTML page for people: the verdict and counts on top,
// the failures with their messages and output (collapsed), the slowest tests, the
// timeline picture and the settings the run ran with. No script, no style sheet or
// picture from elsewhere: the page reads the same offline and from an archive.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testrun/core/run_timeline.h"
#include "testrun/reports/output_excerpt.h"

namespace testrun {

// What the run ran with.
struct RunPageSettings {
  std::string program;                 // the program as started (bytes as given)
  std::vector<std::string> arguments;  // the arguments after it
  std::size_t threads = 1;             // tests run at once
  std::string isolation;               // "thread", "process (fork)" or "process (spawn)"
  std::optional<std::string> timeout;  // the hard time-out in seconds, as given
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::size_t> shard_index;  // with shard_total, when the run is one shard
  std::size_t shard_total = 1;
  std::int64_t started_at = 0;  // seconds since 1970-01-01 00:00:00 UTC
};

// The run's counters, as the console's last line gives them.
struct RunPageCounts {
  std::uint64_t total = 0;  // selected entries
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t measured = 0;
  std::uint64_t filtered_out = 0;
};

// One failed test, in the order the tests finished.
struct PageFailure {
  std::string name;
  std::string verdict;    // "failed", "timed out" or "time limit exceeded"
  OutputExcerpt message;  // the failure's message, when the outcome carries one
  OutputExcerpt output;   // what it wrote
};

// One test that passed after failing: its verdict is "flaky", its message the try it
// passed on, its output that of every try, marked by try.
using PageFlaky = PageFailure;

struct RunPage {
  RunPageSettings settings;
  RunPageCounts counts;
  std::vector<PageFailure> failures;
  std::vector<PageFlaky> flaky;           // in the order they finished; listed only when there are some
  std::uint64_t failures_not_listed = 0;  // failed tests beyond those listed
  Timeline timeline;                      // its process name names the page, its length is the run's
};

// Tests the page lists as the slowest, at most.
inline constexpr std::size_t page_slowest_tests = 10;

// "2024-05-01 12:34:56 UTC".
std::string utc_time_text(std::int64_t seconds_since_epoch);

// An argument as a shell would need it: unchanged when it holds only letters, digits
// and -_./=:,+@%, else in single quotes ('it'\''s'); '' for an empty one.
std::string shell_word(std::string_view argument);

// The page. Every name, argument, message and output is escaped as text (see
// html_text), so that no byte a test writes can add markup to the page.
std::string run_page_html(const RunPage& page);

}  // namespace testrun
