/*
 * Turns whole milliseconds into decimal seconds, dropping trailing zeros.
 */
#include "testrun/programs/seconds_text.h"

namespace testrun {

std::string seconds_text(std::chrono::milliseconds time) {
  std::string text = std::to_string(time.count() / 1000);
  if (const auto rest = time.count() % 1000; rest != 0) {
    // Adding 1000 keeps leading zeros: 50 gives "1050", "050", then "05".
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

}  // namespace testrun
