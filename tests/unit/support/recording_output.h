#pragma once
// A ReportOutput for tests: records everything written, with colour operations and
// flushes made visible, so that a report's exact bytes can be compared.

#include <optional>
#include <string>
#include <string_view>

#include "testrun/terminal/report_output.h"

namespace testsupport {

class RecordingOutput final : public testrun::ColourTerminal {
 public:
  // With `can_colour` false the output behaves as plain standard output.
  explicit RecordingOutput(bool can_colour = true) : can_colour_(can_colour) {}

  // Everything written, with "{fg:N}" for set_foreground(N) and "{reset}" for reset().
  const std::string& text() const { return text_; }
  // Like text(), with "|" at every flush.
  const std::string& text_with_flushes() const { return flushed_; }
  void clear() {
    text_.clear();
    flushed_.clear();
  }

  // Makes every later write fail with this error.
  void fail_writes_with(std::string description) { failure_ = testrun::IoError{std::move(description)}; }

  testrun::IoResult write(std::string_view bytes) override { return append(bytes); }
  testrun::IoResult flush() override {
    if (failure_) return *failure_;
    flushed_ += '|';
    return {};
  }
  testrun::IoResult set_foreground(unsigned colour) override {
    return append("{fg:" + std::to_string(colour) + "}");
  }
  testrun::IoResult reset() override { return append("{reset}"); }
  testrun::ColourTerminal* colour_terminal() override { return can_colour_ ? this : nullptr; }

 private:
  testrun::IoResult append(std::string_view bytes) {
    if (failure_) return *failure_;
    text_ += bytes;
    flushed_ += bytes;
    return {};
  }

  bool can_colour_;
  std::string text_;
  std::string flushed_;
  std::optional<testrun::IoError> failure_;
};

}  // namespace testsupport
