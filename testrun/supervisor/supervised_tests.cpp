#include "testrun/supervisor/supervised_tests.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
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

namespace {

// Every program's listing, in their order, at most `at_once` listing at a time: a
// run of many small programs spent most of its time listing them one by one. Once a
// program cannot be listed, the programs after it that have not started are not
// listed (the first error in their order is the one reported).
std::vector<std::variant<ProgramListing, ListingError>> list_all(const ProgramFramework& framework,
                                                                 const std::vector<std::string>& programs,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::size_t at_once) {
  std::vector<std::variant<ProgramListing, ListingError>> listed(programs.size());
  std::mutex mutex;
  std::size_t next = 0;
  std::size_t first_error = programs.size();
  const auto work = [&] {
    while (true) {
      std::size_t p = 0;
      {
        std::lock_guard lock(mutex);
        if (next >= first_error) return;
        p = next++;
      }
      auto listing = framework.list_tests(programs[p], timeout);
      std::lock_guard lock(mutex);
      if (std::holds_alternative<ListingError>(listing)) first_error = std::min(first_error, p);
      listed[p] = std::move(listing);
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min(std::max<std::size_t>(1, at_once), programs.size());
  for (std::size_t i = 1; i < count; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return listed;
}

}  // namespace

std::variant<SupervisedTests, std::string> SupervisedTests::list(const ProgramFramework& framework,
                                                                 const std::vector<std::string>& programs,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::size_t at_once) {
  SupervisedTests tests;
  std::set<std::string> paths;
  std::set<std::string> file_names;
  bool file_names_unique = true;
  for (const std::string& path : programs) {
    if (!paths.insert(path).second) return "program `" + path + "` given twice";
    file_names_unique = file_names.insert(program_file_name(path)).second && file_names_unique;
  }
  std::vector<std::variant<ProgramListing, ListingError>> listed =
      list_all(framework, programs, timeout, at_once);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (auto* error = std::get_if<ListingError>(&listed[p])) return error->message;
    ProgramListing& listing = std::get<ProgramListing>(listed[p]);
    tests.programs_.push_back(
        SupervisedProgram{programs[p], {}, {}, listing.is_framework_listing, std::move(listing.tests)});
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
