#pragma once
// The registry of the parse suite: one descriptor per case, in ascending byte order
// of names. Static and read-only.

#include <span>

#include "testrun/core/descriptor.h"

namespace suite {

std::span<const testrun::TestDescriptor> cli_parse_registry();

}  // namespace suite
