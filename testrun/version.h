#pragma once
// The version of testrun. The build reads it from here, so this is the one place
// where it is set. 0.x: a new minor version may change the API.

#define TESTRUN_VERSION_MAJOR 0
#define TESTRUN_VERSION_MINOR 2
#define TESTRUN_VERSION_PATCH 0
#define TESTRUN_VERSION_STRING "0.2.0"
