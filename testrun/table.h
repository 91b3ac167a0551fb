#pragma once
// The table form, for registries that a tool generates and programs with a main of
// their own: a table of testrun::TestDescriptor made with testrun::test_case, run
// by testrun::run_registry. Includes <testrun/testrun.h>.

#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"
#include "testrun/testrun.h"
