/*
 * Converts between the two scales and reads a number with its unit letter, keeping nothing between
 * calls.
 */
#include "temperature.h"

#include <cstdlib>
#include <string>

namespace temperature {

double to_fahrenheit(double celsius) { return celsius * 9.0 / 5.0 + 32.0; }

double to_celsius(double fahrenheit) { return (fahrenheit - 32.0) * 5.0 / 9.0; }

std::optional<double> parse_celsius(std::string_view text) {
  // A lone "C" would leave an empty number, which the end check below would accept as 0.
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  if (unit != 'C' && unit != 'F') return std::nullopt;
  const std::string number(text.substr(0, text.size() - 1));
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size()) return std::nullopt;
  return unit == 'C' ? value : to_celsius(value);
}

}  // namespace temperature
