#include "testrun/supervisor/supervised_tests.h"

#include <set>
#include <utility>

namespace testrun {

std::string program_file_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::size_t> SupervisedTests::entry_named(std::string_view name) const {
  const auto found = entry_of_name_.find(name);
  if (found == entry_of_name_.end()) return std::nullopt;
  return found->second;
}

std::variant<SupervisedTests, std::string> SupervisedTests::list(const ProgramFramework& framework,
                                                                 const std::vector<std::string>& programs,
                                                                 std::chrono::milliseconds timeout) {
  SupervisedTests tests;
  std::set<std::string> paths;
  std::set<std::string> file_names;
  bool file_names_unique = true;
  for (const std::string& path : programs) {
    if (!paths.insert(path).second) return "program `" + path + "` given twice";
    file_names_unique = file_names.insert(program_file_name(path)).second && file_names_unique;
    auto listed = framework.list_tests(path, timeout);
    if (auto* error = std::get_if<ListingError>(&listed)) return error->message;
    ProgramListing& listing = std::get<ProgramListing>(listed);
    tests.programs_.push_back(
        SupervisedProgram{path, {}, {}, listing.is_framework_listing, std::move(listing.tests)});
  }
  // With several programs a test's name starts with its program's file name (its
  // path as given when two programs share a file name), so that names are unique.
  const bool prefixed = programs.size() > 1;
  for (std::size_t p = 0; p < tests.programs_.size(); ++p) {
    SupervisedProgram& program = tests.programs_[p];
    program.shown_name = file_names_unique ? program_file_name(program.path) : program.path;
    if (prefixed) program.prefix = program.shown_name + "::";
    auto add = [&](std::string name, bool ignored, std::optional<std::size_t> index) {
      tests.names_.push_back(std::move(name));
      TestDescriptor d;
      d.name = tests.names_.back();
      d.ignore = ignored;
      d.test_kind = TestKind::Unclassified;
      tests.descriptors_.push_back(d);
      tests.entries_.push_back(SupervisedEntry{p, index});
    };
    if (!program.is_framework_program) {
      add(prefixed ? program.shown_name : program_file_name(program.path), false, std::nullopt);
      continue;
    }
    for (std::size_t t = 0; t < program.tests.size(); ++t)
      add(program.prefix + program.tests[t].name, program.tests[t].ignored, t);
  }
  // A hostile listing may name a test twice: selection by name would be ambiguous.
  for (std::size_t i = 0; i < tests.descriptors_.size(); ++i) {
    const std::string_view name = tests.descriptors_[i].name;
    if (!tests.entry_of_name_.emplace(name, i).second)
      return "test `" + std::string(name) + "` is listed twice";
  }
  return tests;
}

}  // namespace testrun
