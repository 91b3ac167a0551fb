#pragma once
// IWYU pragma: private
// The result a test's child process hands back to the runner through a pipe, and
// its framed form: "testrun-result 1\n" followed by five fields, each written as
// its length in decimal, ":" and its bytes.
//   kind        "passed", "failed" (with a text), "failed-without-text", or, for a
//               text cut short that the test's expected substring is looked for
//               in, "failed-cut-found" or "failed-cut-missing" (whether the whole
//               text held it)
//   exec_ns     nanoseconds spent in the test function, decimal
//   text        the failure's text (empty when passed or without text)
//   type_name   the type of what was thrown (empty when passed)
//   hint        "1" when the child wrote the one-time backtrace hint, else "0"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "testrun/core/descriptor.h"
#include "testrun/execution/run_test.h"

namespace testrun {

// The longest frame a runner reads; a longer one is unreadable.
inline constexpr std::size_t longest_child_result_frame = std::size_t{64} << 20;
// The longest failure text and type name that travel whole: together they leave
// room in a frame for everything else.
struct TravellingLimits {
  std::size_t text = longest_child_result_frame - (std::size_t{2} << 20);
  std::size_t type_name = std::size_t{64} << 10;
};

struct ChildResult {
  std::optional<CaughtFailure> failure;  // nothing when the test function passed
  std::chrono::nanoseconds exec_time{0};
  bool wrote_backtrace_hint = false;
};

// Cuts a failure text or type name too long to travel whole in a frame, with a note
// of what was left out. For a test that expects a text in its failure, whether the
// whole text held it travels beside the cut text, so that the runner judges the test
// as it would have judged the whole text.
void fit_child_result_to_frame(ChildResult& result, const TestDescriptor& descriptor,
                               TravellingLimits limits = {});

std::string encode_child_result(const ChildResult& result);

// The result in `frame`, or nothing when the frame is incomplete, malformed or
// followed by anything else.
std::optional<ChildResult> decode_child_result(std::string_view frame);

}  // namespace testrun
