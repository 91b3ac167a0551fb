#pragma once
// IWYU pragma: private
// Text forms of JSON string values and numbers as the machine-readable reports write them.

#include <chrono>
#include <string>
#include <string_view>

namespace testrun {

// `bytes` escaped for a JSON string, byte by byte: quotation mark, backslash and the
// control bytes 0x00-0x1F and 0x7F are escaped (\" \\ \b \t \n \f \r, else \u00xx with
// lower-case hex digits); every other byte, including those from 0x80 up, is copied.
std::string json_escape(std::string_view bytes);

// The shortest plain decimal form that reads back as the same double: never an
// exponent, no fraction part when the value is whole ("0.0031416", "2", "0").
// A negative value keeps its sign. NaN and infinities have no such form; they are
// written as "0" so that every JSON line and XML attribute stays valid (durations
// never produce them).
std::string float_text(double value);

// A duration as seconds (whole seconds plus nanoseconds / 10^9) in the float form.
std::string json_seconds(std::chrono::nanoseconds duration);

}  // namespace testrun
