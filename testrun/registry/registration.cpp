#include "testrun/registry/registration.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testrun/registry/registered_tests.h"
#include "testrun/run/entry.h"

namespace testrun {
namespace {

// The program's list, filled during static initialisation (one thread) and read
// after it; constant-initialised so that registrations in any translation unit
// find it ready.
constinit const detail::Registration* first_registration = nullptr;

}  // namespace

constinit const detail::Registration** detail::registration_tail = &first_registration;

detail::UnitRegistrations::~UnitRegistrations() {
  if (first_ == nullptr) return;
  *first_->link_ = last_->next_;
  if (last_->next_ != nullptr) {
    last_->next_->link_ = first_->link_;
  } else {
    detail::registration_tail = first_->link_;
  }
}

void TestOptions::apply_to(TestDescriptor& d) const {
  d.ignore = ignore;
  if (has_ignore_message) d.ignore_message = std::string_view(ignore_message.data(), ignore_message.size());
  if (has_expected_text) {
    d.expected_failure =
        ExpectFailureContaining{std::string_view(expected_text.data(), expected_text.size())};
  } else if (expects_failure) {
    d.expected_failure = ExpectAnyFailure{};
  }
  d.test_kind = kind;
  if (has_retries) d.retries = retries;
  if (!group.empty()) {
    d.group = std::string_view(group.data(), group.size());
    // A bound beyond the descriptor's field is as good as none.
    d.group_at_once = static_cast<std::uint16_t>(std::min(group_at_once, unsigned{UINT16_MAX}));
  }
  d.timeout_ms = timeout_ms;
}

// Reached only where options are made at run time (at compile time the call stops
// the build): the program cannot run its tests as written.
namespace {
[[noreturn]] void refuse_option(const char* message) {
  std::fputs(message, stderr);
  std::_Exit(101);
}
}  // namespace

void detail::group_must_have_a_name() {
  refuse_option("error: testrun::group needs a name that is not empty\n");
}
void detail::group_must_allow_a_test_at_once() {
  refuse_option("error: testrun::group(name, k) needs k of 1 or more: 0 would run none of its tests\n");
}
void detail::timeout_must_be_positive() {
  refuse_option("error: testrun::timeout_ms needs 1 or more milliseconds\n");
}

TestDescriptor detail::registered_descriptor(std::string_view name, std::size_t name_size,
                                             SourcePosition position, const TestOptions& options) {
  TestDescriptor d = detail::descriptor_at(name, position, name_size);
  options.apply_to(d);
  return d;
}

void detail::Registration::add_site(const void* site, RegisteredTests& into) {
  const auto& test = *static_cast<const TestSite*>(site);
  TestDescriptor d = registered_descriptor(std::string_view(test.name.data(), test.name.size()),
                                           test.name.size(), test.position, test.options);
  d.test_fn = test.body;
  into.add(d);
}

detail::RegisteredTests detail::RegisteredTests::gather() {
  // Every process gathers the list, a test process of process isolation included:
  // room for one test per registration spares the copies of a growing table.
  std::size_t registrations = 0;
  for (const Registration* r = first_registration; r != nullptr; r = r->next_) ++registrations;
  RegisteredTests tests;
  tests.descriptors_.reserve(registrations);
  for (const Registration* r = first_registration; r != nullptr; r = r->next_) r->expand_(r->site_, tests);
  return tests;
}

void run_registered_tests() {
  const detail::RegisteredTests tests = detail::RegisteredTests::gather();
  run_registry(tests.descriptors());
}

}  // namespace testrun
