/*
 * Gives each NumberError the fixed wording that option messages embed; the return after the switch
 * answers a value outside the enum.
 */
#include "testrun/options/number_parse.h"

namespace testrun {

std::string_view number_error_text(NumberError error) {
  switch (error) {
    case NumberError::Empty:
      return "cannot parse integer from empty string";
    case NumberError::InvalidDigit:
      return "invalid digit found in string";
    case NumberError::TooLarge:
      return "number too large to fit in target type";
  }
  return "invalid number";
}

}  // namespace testrun
