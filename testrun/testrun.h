#pragma once
// The runner for a test file: registration of tests, fixtures and tables of cases,
// and the checks. Link the program with testrun::testrun_main for a ready main, or
// call testrun::run_registered_tests() from your own.

#include "testrun/check/check.h"
#include "testrun/registry/case_table.h"
#include "testrun/registry/fixture_test.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_macros.h"
#include "testrun/registry/test_options.h"
