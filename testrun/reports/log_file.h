#pragma once
// IWYU pragma: private
// LogFile: the file named by --logfile, one line per finished or listed test.

#include <string>
#include <string_view>

#include "testrun/core/io_result.h"
#include "testrun/core/outcome.h"
#include "testrun/reports/run_listener.h"

namespace testrun {

// A listener: it writes a line for each listed entry and each record that arrives.
class LogFile final : public RunListener {
 public:
  // Creates the file, or empties it when it exists.
  static IoValue<LogFile> create(const std::string& path);

  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() override;

  IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) override {
    return write_listed(kind_word, descriptor.name);
  }
  IoResult test_ended(const FinishedTest& finished, Clock::time_point) override {
    return write_result(finished);
  }

  // "<result text> <name>[ <time>]\n", for example "ok parse_x <0.004s>".
  IoResult write_result(const FinishedTest& finished);
  // "<kind_word> <name>\n", for a listing.
  IoResult write_listed(std::string_view kind_word, std::string_view name);

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  void close_file();

  int fd_ = -1;
};

// The log file's text for an outcome: "ok", "failed: <message>", "ignored", ...
std::string log_result_text(const TestOutcome& outcome, const TestDescriptor& descriptor);

}  // namespace testrun
