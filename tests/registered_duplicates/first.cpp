// A program that registers the name `twice` in both of its files and `thrice` in
// three places: the runner refuses to start and names every position.
#include "testrun/testrun.h"

TESTRUN_TEST(once) {}

TESTRUN_TEST(twice) {}

namespace other {
TESTRUN_TEST(thrice) {}
}  // namespace other

TESTRUN_TEST(thrice) {}
