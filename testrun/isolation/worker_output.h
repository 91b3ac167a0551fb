#pragma once
// IWYU pragma: private
// Reading the output of the test a worker runs from the worker's output pipe, into
// memory of bounded size (see bounded_output.h), as a test process's is kept.

#include "testrun/isolation/bounded_output.h"

namespace testrun {

// Reads what `fd` (non-blocking) holds now into `into`, at most a mebibyte at a time
// (a writer that never stops cannot keep the caller here); false at the end of the
// stream or on an error, true otherwise.
bool read_available(int fd, BoundedOutput& into);

}  // namespace testrun
