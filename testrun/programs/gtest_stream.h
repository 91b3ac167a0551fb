#pragma once
// IWYU pragma: private
// GoogleTest's result stream (--gtest_stream_result_to): one event a line, as
//   event=TestStart&name=Test
//   event=TestPartResult&file=a.cc&line=12&message=Expected%3D...
//   event=TestEnd&passed=0&elapsed_time=3ms
// with '%', '=', '&' and newlines in values written as %xx. The stream comes from
// code under test and is read as hostile: lines are cut at a bound, broken escapes
// are kept as written, and unknown events or fields are left to the reader.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testrun {

struct StreamEvent {
  std::string event;                                        // the "event" field; empty when the line has none
  std::vector<std::pair<std::string, std::string>> fields;  // the others, decoded, in order
  bool cut = false;  // the line was longer than the bound and its end was dropped

  // The first field named `name`, if any.
  std::optional<std::string_view> field(std::string_view name) const;
};

// %xx escapes decoded; a '%' not followed by two hex digits is kept as it is.
std::string url_decode(std::string_view text);

StreamEvent parse_stream_line(std::string_view line);

// Splits the stream's bytes into lines as they arrive, in pieces of any size.
class StreamLines {
 public:
  static constexpr std::size_t default_line_limit = std::size_t{1} << 20;

  explicit StreamLines(std::size_t line_limit = default_line_limit) : line_limit_(line_limit) {}

  // Each whole line completed by `bytes`, parsed; a line past the bound is
  // parsed from its first `line_limit` bytes once its end arrives.
  std::vector<StreamEvent> feed(std::string_view bytes);

 private:
  std::size_t line_limit_;
  std::string partial_;
  std::size_t line_bytes_ = 0;  // of the line being read, kept or not
};

}  // namespace testrun
