#pragma once
// Temperatures in degrees Celsius and Fahrenheit, and their text form ("21.5C").

#include <optional>
#include <string>
#include <string_view>

namespace temperature {

double to_fahrenheit(double celsius);
double to_celsius(double fahrenheit);

// Degrees Celsius from "<number>C" or "<number>F"; nothing for any other text.
std::optional<double> parse_celsius(std::string_view text);

}  // namespace temperature
