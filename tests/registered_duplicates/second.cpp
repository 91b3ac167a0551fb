// The second file of the program with duplicate names.
#include "testrun/testrun.h"

TESTRUN_TEST(thrice, testrun::ignore) {}

TESTRUN_TEST(twice) {}
