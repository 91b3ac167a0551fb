#pragma once
// IWYU pragma: private
// ReportOutput: where every report writes (standard output, with or without colour).

#include <memory>
#include <string>
#include <string_view>

#include "testrun/core/fd_write.h"
#include "testrun/core/io_result.h"

namespace testrun {

// Colours of the eight-colour terminal palette that the reports use.
namespace colour {
inline constexpr unsigned red = 1;
inline constexpr unsigned green = 2;
inline constexpr unsigned yellow = 3;
inline constexpr unsigned cyan = 6;
}  // namespace colour

class ColourTerminal;

// An output that reports write to: write and flush; some outputs can also colour.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // Writes all of `bytes` or returns the error that stopped it.
  virtual IoResult write(std::string_view bytes) = 0;
  virtual IoResult flush() = 0;
  // The colour operations of this output, or null for plain output.
  virtual ColourTerminal* colour_terminal() { return nullptr; }
};

// An output that can also set the foreground colour and reset the attributes.
class ColourTerminal : public ReportOutput {
 public:
  virtual IoResult set_foreground(unsigned colour) = 0;
  virtual IoResult reset() = 0;
  ColourTerminal* colour_terminal() override { return this; }
};

// Plain standard output (file descriptor 1), unbuffered: every write reaches the
// descriptor before it returns, so flush has nothing left to do.
class PlainStdout final : public ReportOutput {
 public:
  IoResult write(std::string_view bytes) override;
  IoResult flush() override;
};

// An output that only collects what is written, to be written elsewhere at once.
class CollectedText final : public ReportOutput {
 public:
  IoResult write(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }
  IoResult flush() override { return {}; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace testrun
