#pragma once
// IWYU pragma: private
// A time-out as the runner's messages show it, in seconds: "60", "2.5", "0.25".

#include <chrono>
#include <string>

namespace testrun {

std::string seconds_text(std::chrono::milliseconds time);

}  // namespace testrun
