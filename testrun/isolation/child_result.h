#pragma once
// The result a test's child process hands back to the runner through a pipe, and
// its framed form: "testrun-result 1\n" followed by five fields, each written as
// its length in decimal, ":" and its bytes.
//   kind        "passed", "failed" (with a text) or "failed-without-text"
//   exec_ns     nanoseconds spent in the test function, decimal
//   text        the failure's text (empty when passed or without text)
//   type_name   the type of what was thrown (empty when passed)
//   hint        "1" when the child wrote the one-time backtrace hint, else "0"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "testrun/run/run_test.h"

namespace testrun {

struct ChildResult {
  std::optional<CaughtFailure> failure;  // nothing when the test function passed
  std::chrono::nanoseconds exec_time{0};
  bool wrote_backtrace_hint = false;
};

std::string encode_child_result(const ChildResult& result);

// The result in `frame`, or nothing when the frame is incomplete, malformed or
// followed by anything else.
std::optional<ChildResult> decode_child_result(std::string_view frame);

}  // namespace testrun
