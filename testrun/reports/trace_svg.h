#pragma once
// IWYU pragma: private
// The run's timeline as a self-contained SVG picture: one row per lane, one bar per
// test placed by its start and length and coloured by its outcome, a time axis, a
// legend, and the names of the slowest tests beside their bars.

#include <cstdint>
#include <string>
#include <string_view>

#include "testrun/core/run_timeline.h"

namespace testrun {

// A duration for people: "850 ns", "12.5 µs", "1.234 ms", "2.05 s" (at most three decimals).
std::string trace_duration_text(std::int64_t nanoseconds);

// For a test of another framework's program, `before` then its program and, when it
// ran in a worker process, "worker" and that process's pid ("math_test, worker
// 4242"); nothing for the runner's own tests.
std::string trace_worker_text(const TimelineTest& test, std::int64_t runner_pid, std::string_view before);

// The picture. Every test has a bar with a <title> (name, duration, outcome, and its
// program and worker for another framework's test) that browsers show on hover;
// bars too thin to label carry no name.
std::string trace_svg(const Timeline& timeline);

}  // namespace testrun
