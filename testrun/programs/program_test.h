#pragma once
// IWYU pragma: private
// The records of another framework's program: its tests as listed, and how each
// test it ran ended.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testrun {

// One test as the program lists it.
struct ProgramTest {
  std::string name;           // the program's own full name, e.g. "Suite.Test" or "Prefix/Suite.Test/0"
  std::string parameter;      // what the listing shows after it, e.g. "TypeParam = int"; empty when nothing
  bool ignored = false;       // the program does not run it unless asked (a disabled test)
  std::string suite = {};     // the group the framework puts it in, e.g. "Suite" or "Prefix/Suite"
  std::string in_suite = {};  // its name within that group, e.g. "Test" or "Test/0"

  bool operator==(const ProgramTest&) const = default;
};

struct ProgramListing {
  // False when the program's answer is not the framework's listing (a plain
  // program): the caller runs such a program as one test judged by its exit status.
  bool is_framework_listing = false;
  std::vector<ProgramTest> tests;
};

// A program that could not be listed: missing, not executable, crashed or hung.
struct ListingError {
  std::string message;  // names the program and says why
};

enum class ProgramVerdict { Passed, Failed, Skipped };

// One failure (or skip) the test reported, where it was reported.
struct FailurePart {
  std::string file;  // empty when the framework gave none
  int line = -1;     // -1 when the framework gave none
  std::string message;

  bool operator==(const FailurePart&) const = default;
};

struct ProgramTestRecord {
  std::string name;
  ProgramVerdict verdict = ProgramVerdict::Failed;
  std::vector<FailurePart> parts;              // in the order reported
  std::optional<std::string> process_failure;  // why the test failed where its process did, not a check
  std::string output;                          // what the process wrote while the test ran
  std::chrono::milliseconds elapsed{0};        // as the program measured it; 0 when it did not say
};

}  // namespace testrun
