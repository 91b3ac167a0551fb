// The tests of a library that a program loads while it starts (tests/plugin_fixture.cpp).
// Built twice: as the library the program unloads again before the run
// (UNLOADED_PLUGIN), and as one it keeps.
#include <iostream>

#include "testrun/testrun.h"

#if defined(UNLOADED_PLUGIN)
TESTRUN_TEST(from_the_unloaded_plugin) { std::cout << "a test of an unloaded library ran\n"; }
#else
TESTRUN_TEST(from_the_kept_plugin) { std::cout << "a test of a library still loaded\n"; }
#endif
