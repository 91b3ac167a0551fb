#pragma once
// The one header a test file needs: registered tests (TESTRUN_TEST), fixtures
// (TESTRUN_FIXTURE_TEST), tables of cases (TESTRUN_CASES), every check,
// testrun::thread for threads inside a test, and the table form for generated
// registries (TestDescriptor, test_case, run_registry).
//
// Link the program with testrun::testrun_main for a ready main, or call
// testrun::run_registered_tests() (or testrun::run_registry(table)) from your own.
// Every other header under testrun/ is internal and may change between versions.

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/registry/case_table.h"
#include "testrun/registry/fixture_test.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_macros.h"
#include "testrun/registry/test_options.h"
#include "testrun/run/entry.h"
#include "testrun/run/test_owned_thread.h"
#include "testrun/version.h"
