#pragma once
// The header a test file needs: registered tests (TESTRUN_TEST), fixtures
// (TESTRUN_FIXTURE_TEST), tables of cases (TESTRUN_CASES), every check and soft
// check, and testrun::thread for threads inside a test. The table form for
// generated registries (TestDescriptor, test_case, run_registry) is in
// <testrun/table.h>, which includes this one.
//
// Link the program with testrun::testrun_main for a ready main, or call
// testrun::run_registered_tests() from your own. Every header under testrun/ other
// than these two is internal and may change between versions.
//
// Every test file parses this header, so it stays light: it includes no text,
// container or threading header of the standard library.

#include "testrun/check/check.h"
#include "testrun/execution/test_owned_thread.h"
#include "testrun/registry/case_table.h"
#include "testrun/registry/fixture_test.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_macros.h"
#include "testrun/registry/test_options.h"
#include "testrun/version.h"
