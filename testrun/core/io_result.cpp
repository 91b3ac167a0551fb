#include "testrun/core/io_result.h"

#include <cstring>

namespace testrun {

IoError io_error_from_errno(int error_number) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return IoError{std::string(text) + " (os error " + std::to_string(error_number) + ")"};
}

}  // namespace testrun
