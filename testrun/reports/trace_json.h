#pragma once
// IWYU pragma: private
// The run's timeline in the Trace Event Format, JSON object form, which trace viewers open.

#include <cstdint>
#include <string>

#include "testrun/core/run_timeline.h"

namespace testrun {

// Nanoseconds as microseconds in plain decimal: "12", "12.5", "0.001".
std::string trace_microseconds(std::int64_t nanoseconds);

// {"traceEvents": [...], "displayTimeUnit": "ms"}, one event per line: metadata naming
// the processes and lanes, a complete event ("ph": "X") per test and an instant event
// ("ph": "i") per mark. `tid` is the lane; names are escaped as in the JSON report.
std::string trace_json(const Timeline& timeline);

}  // namespace testrun
