#pragma once
// IWYU pragma: private
// The tests of the programs given to the `testrun` program: each program listed
// through its framework, each test a runner entry whose name shows its program
// when several programs are run. A program whose listing is not the framework's is
// one entry named after it, run whole and judged by its exit status.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/programs/program_framework.h"

namespace testrun {

struct SupervisedProgram {
  std::string path;        // as given
  std::string shown_name;  // in names and reports: its file name, or its path when two share a file name
  std::string prefix;      // before its tests' names: none with one program, else its shown name and "::"
  bool is_framework_program = false;
  std::vector<ProgramTest> tests;  // empty for a plain program
};

// One entry: a test of a program, or a plain program whole (test_index empty).
struct SupervisedEntry {
  std::size_t program = 0;
  std::optional<std::size_t> test_index;
};

class SupervisedTests {
 public:
  // Lists every program, `at_once` at a time; the first that cannot be listed (or
  // a program given twice) is the error value's message.
  static std::variant<SupervisedTests, std::string> list(const ProgramFramework& framework,
                                                         const std::vector<std::string>& programs,
                                                         std::chrono::milliseconds timeout,
                                                         std::size_t at_once = 1);

  const std::vector<SupervisedProgram>& programs() const { return programs_; }
  // The runner's entries, in program order then listing order; names stay valid as
  // long as this object.
  const std::vector<TestDescriptor>& descriptors() const { return descriptors_; }
  // The entry of descriptors()[i] is entries()[i].
  const std::vector<SupervisedEntry>& entries() const { return entries_; }
  // The index in descriptors() of the entry named `name`, if there is one.
  std::optional<std::size_t> entry_named(std::string_view name) const;

 private:
  std::vector<SupervisedProgram> programs_;
  std::deque<std::string> names_;
  std::vector<TestDescriptor> descriptors_;
  std::vector<SupervisedEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> entry_of_name_;
};

// The file name of a program's path.
std::string program_file_name(const std::string& path);

}  // namespace testrun
