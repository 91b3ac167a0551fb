#pragma once
// IWYU pragma: private
// Writing whole byte sequences to a file descriptor.

#include <string_view>

#include "testrun/core/io_result.h"

namespace testrun {

// Writes all of `bytes` to a file descriptor, retrying on interruption. Writes to
// descriptors 1 and 2 take the console lock, so that a fatal report can hold both.
IoResult write_all(int fd, std::string_view bytes);

}  // namespace testrun
