#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// What a registered test is, without the runner's full record of it (descriptor.h):
// its kind and the form of its body.

namespace testrun {

// Which execution-time threshold applies to a test.
enum class TestKind { Unit, Integration, Doc, Unclassified };

// A test body that passes by returning; it fails by raising a failure (see check.h).
using PlainTestFunction = void (*)();

}  // namespace testrun
