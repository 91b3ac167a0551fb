// Tests that do what the files a run writes through its settings must survive: one
// moves the whole process to another folder (a relative path in a setting still
// means the folder the program started in), one puts a file of its own where the
// premature-exit file is, and one simply passes. The end-to-end tests run it with
// devices, FIFOs, symbolic links and unwritable folders in the settings.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

// The folder to move to comes from SETTING_FILES_FIXTURE_FOLDER.
void changes_folder() {
  const char* folder = std::getenv("SETTING_FILES_FIXTURE_FOLDER");  // NOLINT(concurrency-mt-unsafe)
  testrun::check(folder != nullptr, "SETTING_FILES_FIXTURE_FOLDER is set");
  testrun::check(::chdir(folder) == 0, "chdir to SETTING_FILES_FIXTURE_FOLDER");
}

// Renames a file of the test's own over the premature-exit file, as a program under
// test that happens to write the same path would.
void replaces_the_marker() {
  const char* marker = std::getenv("TEST_PREMATURE_EXIT_FILE");  // NOLINT(concurrency-mt-unsafe)
  testrun::check(marker != nullptr, "TEST_PREMATURE_EXIT_FILE is set");
  const std::string own = std::string(marker) + ".own";
  std::ofstream(own) << "the test's own file\n";
  testrun::check(std::rename(own.c_str(), marker) == 0, "renamed over the marker");
}

void passes() {}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("changes_folder", changes_folder),
    testrun::test_case("passes", passes),
    testrun::test_case("replaces_the_marker", replaces_the_marker),
};

}  // namespace

int main() { testrun::run_registry(registry); }
