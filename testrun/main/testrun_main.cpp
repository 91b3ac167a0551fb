// The ready main of a test program: runs the tests its files registered.
#include "testrun/registry/registration.h"

int main() { testrun::run_registered_tests(); }
