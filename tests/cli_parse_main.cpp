// The parse suite's program: the runner reads its own options and runs the registry.
#include "testrun/run/entry.h"
#include "tests/cli_parse_registry.h"

int main() { testrun::run_registry(suite::cli_parse_registry()); }
