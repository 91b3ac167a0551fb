#pragma once
// The runner for a test file: registration of tests, fixtures and tables of cases,
// and the checks. Link the program with testrun::testrun_main for a ready main, or
// call testrun::run_registered_tests() from your own.

#include "runner/check/check.h"
#include "runner/registry/case_table.h"
#include "runner/registry/fixture_test.h"
#include "runner/registry/registration.h"
#include "runner/registry/test_macros.h"
#include "runner/registry/test_options.h"
