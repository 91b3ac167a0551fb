#include "testrun/programs/gtest_batch_reader.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>
#include <utility>

namespace testrun {
namespace {

// Past this much output read while a test runs, all but its last bytes go to the
// test's bounded output; the end line is looked for only in what is kept back.
// Between tests, output is no test's and only its last part is kept, enough to
// hold the next test's start line: the supervisor reads the channel between pieces
// of output far smaller than this.
constexpr std::size_t pending_limit = std::size_t{1} << 20;
constexpr std::size_t pending_kept = std::size_t{64} << 10;
constexpr std::size_t idle_limit = std::size_t{4} << 20;
constexpr std::size_t idle_kept = std::size_t{2} << 20;

enum class ConsoleVerdict { None, Ok, Skipped, Failed };

struct ConsoleEnd {
  ConsoleVerdict verdict = ConsoleVerdict::None;
  std::size_t line_end = 0;  // just past the line's newline
  bool timed = false;        // gives the test's time and is followed by a line of GoogleTest's
};

// True when `line` ends as GoogleTest's end line does when it prints times: " (12 ms)".
bool ends_with_time(std::string_view line) {
  if (!line.ends_with(" ms)")) return false;
  line.remove_suffix(4);
  std::size_t digits = 0;
  while (digits < line.size() && line[line.size() - 1 - digits] >= '0' &&
         line[line.size() - 1 - digits] <= '9')
    ++digits;
  return digits > 0 && line.substr(0, line.size() - digits).ends_with(" (");
}

// True when `rest` begins as what GoogleTest prints after a test's end line does:
// nothing yet, a blank line, or one of its own lines.
bool followed_by_gtest_line(std::string_view rest) {
  return rest.empty() || rest.front() == '\n' || rest.starts_with("[ RUN      ] ") ||
         rest.starts_with("[----------] ") || rest.starts_with("[==========] ");
}

// GoogleTest's end line for `name` in `output`: the mark, the name, then a space, a
// comma (", where TypeParam = ...") or the line's end. The last one that gives the
// test's time and is followed by what GoogleTest prints next, as the one GoogleTest
// prints is (copies a test prints come before it; the list of failed tests at the
// program's end has no times); without such a line, the last one.
ConsoleEnd last_end_line(std::string_view output, std::string_view name) {
  static constexpr std::pair<std::string_view, ConsoleVerdict> marks[] = {
      {"[       OK ] ", ConsoleVerdict::Ok},
      {"[  SKIPPED ] ", ConsoleVerdict::Skipped},
      {"[  FAILED  ] ", ConsoleVerdict::Failed},
  };
  ConsoleEnd timed;
  ConsoleEnd untimed;
  std::size_t timed_at = 0;
  std::size_t untimed_at = 0;
  // One pass over the name's occurrences, each checked for a mark before it: the
  // output searched may hold many tests' lines that differ from this one's only near
  // their end, which a search from the name's last byte skips quickly.
  constexpr std::size_t mark_size = 13;
  const std::boyer_moore_horspool_searcher searcher(name.begin(), name.end());
  for (auto found_name = std::search(output.begin(), output.end(), searcher); found_name != output.end();
       found_name = std::search(found_name + 1, output.end(), searcher)) {
    const auto name_at = static_cast<std::size_t>(found_name - output.begin());
    if (name_at < mark_size) continue;
    const std::size_t at = name_at - mark_size;
    const std::string_view mark_there = output.substr(at, mark_size);
    const auto mark = std::find_if(std::begin(marks), std::end(marks),
                                   [&](const auto& candidate) { return candidate.first == mark_there; });
    if (mark == std::end(marks)) continue;
    const std::size_t after = name_at + name.size();
    const bool starts_line = at == 0 || output[at - 1] == '\n';
    const bool name_ends = after == output.size() || output[after] == ' ' || output[after] == ',' ||
                           output[after] == '\n' || output[after] == '\r';
    if (!starts_line || !name_ends) continue;
    const std::size_t newline = output.find('\n', at);
    const std::size_t line_end = newline == std::string_view::npos ? output.size() : newline;
    std::string_view line = output.substr(at, line_end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ConsoleEnd found{mark->second, newline == std::string_view::npos ? output.size() : newline + 1};
    found.timed = ends_with_time(line) && followed_by_gtest_line(output.substr(found.line_end));
    if (found.timed) {
      if (timed.verdict == ConsoleVerdict::None || at > timed_at) {
        timed = found;
        timed_at = at;
      }
    } else if (untimed.verdict == ConsoleVerdict::None || at > untimed_at) {
      untimed = found;
      untimed_at = at;
    }
  }
  return timed.verdict != ConsoleVerdict::None ? timed : untimed;
}

// Where GoogleTest's start line for `name` begins in `output` (the first, as a test
// that prints a copy of it can only do so later), or npos when there is none.
std::size_t start_line_at(std::string_view output, std::string_view name) {
  std::string line = "[ RUN      ] ";
  line += name;
  line += '\n';
  for (std::size_t at = output.find(line); at != std::string_view::npos; at = output.find(line, at + 1)) {
    if (at == 0 || output[at - 1] == '\n') return at;
  }
  return std::string_view::npos;
}

// Just past GoogleTest's start line for `name`, or all of `output` when there is none.
std::size_t after_start_line(std::string_view output, std::string_view name) {
  const std::size_t at = start_line_at(output, name);
  return at == std::string_view::npos ? output.size() : at + name.size() + 14;
}

std::chrono::milliseconds elapsed_of(std::string_view text) {
  long long milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || milliseconds < 0) return std::chrono::milliseconds(0);
  static_cast<void>(end);
  return std::chrono::milliseconds(milliseconds);
}

int line_of(std::optional<std::string_view> text) {
  if (!text) return -1;
  int line = -1;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), line);
  static_cast<void>(end);
  return error == std::errc() ? line : -1;
}

}  // namespace

GtestBatchReader::GtestBatchReader(const std::vector<ProgramTest>& tests, std::function<void()> drain_output,
                                   std::function<void(ProgramTestRecord)> ended)
    : drain_output_(std::move(drain_output)), ended_(std::move(ended)) {
  for (const auto& test : tests) batch_.insert(test.name);
}

void GtestBatchReader::output(std::string_view bytes) {
  pending_output_.append(bytes);
  if (running_ || ending_) {
    if (pending().size() <= pending_limit) return;
    const std::size_t moved = pending().size() - pending_kept;
    BoundedOutput& kept = running_ ? running_->output : ending_->test.output;
    kept.append(pending().substr(0, moved));
    consume(moved);
  } else if (pending().size() > idle_limit) {
    consume(pending().size() - idle_kept);
  }
}

void GtestBatchReader::consume(std::size_t count) {
  pending_from_ += count;
  // The consumed front is dropped once it is the larger part: each byte is moved a
  // bounded number of times, not once per test whose output came before it.
  if (pending_from_ == pending_output_.size()) {
    pending_output_.clear();
    pending_from_ = 0;
  } else if (pending_from_ > pending_output_.size() / 2) {
    pending_output_.erase(0, pending_from_);
    pending_from_ = 0;
  }
}

void GtestBatchReader::channel(std::string_view bytes) {
  for (const StreamEvent& event : lines_.feed(bytes)) handle(event);
}

void GtestBatchReader::finish() {
  drain_output_();
  if (ending_) end_test();
}

void GtestBatchReader::handle(const StreamEvent& event) {
  drain_output_();
  if (event.event == "TestStart") {
    std::string name = suite_ + "." + std::string(event.field("name").value_or(""));
    if (ending_) end_test(name);
    start_test(std::move(name));
    return;
  }
  if (ending_) end_test();
  if (event.event == "TestCaseStart") {
    suite_ = std::string(event.field("name").value_or(""));
  } else if (event.event == "TestPartResult") {
    if (!running_) return;
    running_->parts.push_back(FailurePart{std::string(event.field("file").value_or("")),
                                          line_of(event.field("line")),
                                          std::string(event.field("message").value_or(""))});
  } else if (event.event == "TestEnd") {
    if (!running_) return;
    std::string_view elapsed = event.field("elapsed_time").value_or("");
    if (elapsed.ends_with("ms")) elapsed.remove_suffix(2);
    ending_.emplace(Ending{std::move(*running_), event.field("passed") == "1", elapsed_of(elapsed)});
    running_.reset();
  }
}

void GtestBatchReader::start_test(std::string name) {
  if (running_ && running_->ours) {
    // GoogleTest ends each test before it starts the next: a start inside a test is
    // not its stream, and the test it interrupts is not taken as passed.
    fail_running_test("test program reported the start of " + name + " before the end of " + running_->name);
  }
  running_.reset();
  // What came between tests, up to GoogleTest's start line, is no test's; what
  // follows that line, read in the same drain, is the test's own.
  consume(after_start_line(pending(), name));
  const bool ours = batch_.contains(name) && !started_.contains(name);
  if (ours) started_.insert(name);
  running_.emplace(Running{std::move(name), ours, {}, BoundedOutput()});
}

void GtestBatchReader::end_test(std::optional<std::string_view> next_test) {
  // With the next test known, its start line bounds the search: output read ahead
  // may hold hundreds of later tests' lines, which a search of all of it for each
  // test went over again and again, and a later test's copy of this one's end line
  // lies beyond it. Without a timed end line before that bound, all is searched.
  const std::string_view pending = this->pending();
  const std::size_t bound = next_test ? start_line_at(pending, *next_test) : std::string_view::npos;
  ConsoleEnd console = last_end_line(pending.substr(0, bound), ending_->test.name);
  if (!console.timed && bound != std::string_view::npos) console = last_end_line(pending, ending_->test.name);
  Ending ending = std::move(*ending_);
  ending_.reset();
  const std::size_t cut = console.verdict == ConsoleVerdict::None ? pending.size() : console.line_end;
  ending.test.output.append(pending.substr(0, cut));
  consume(cut);
  if (!ending.test.ours) return;

  ProgramTestRecord record;
  record.name = std::move(ending.test.name);
  record.parts = std::move(ending.test.parts);
  record.output = ending.test.output.take();
  record.elapsed = ending.elapsed;
  const bool passed = ending.passed;
  const bool agrees =
      console.verdict == ConsoleVerdict::None ||
      (passed ? console.verdict == ConsoleVerdict::Ok : console.verdict != ConsoleVerdict::Ok);
  if (!agrees) {
    record.verdict = ProgramVerdict::Failed;
    record.process_failure = "test program's result stream and console output disagree on the test's outcome";
  } else if (passed) {
    record.verdict = ProgramVerdict::Passed;
  } else {
    record.verdict =
        console.verdict == ConsoleVerdict::Skipped ? ProgramVerdict::Skipped : ProgramVerdict::Failed;
  }
  ended_(std::move(record));
}

std::optional<std::string> GtestBatchReader::running_test() const {
  if (!running_ || !running_->ours) return std::nullopt;
  return running_->name;
}

void GtestBatchReader::fail_running_test(std::string reason) {
  if (!running_ || !running_->ours) return;
  Running running = std::move(*running_);
  running_.reset();
  running.output.append(pending());
  consume(pending().size());
  ProgramTestRecord record;
  record.name = std::move(running.name);
  record.verdict = ProgramVerdict::Failed;
  record.parts = std::move(running.parts);
  record.process_failure = std::move(reason);
  record.output = running.output.take();
  ended_(std::move(record));
}

}  // namespace testrun
