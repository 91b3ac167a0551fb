#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// The program's list of registered tests. Each registration macro (test_macros.h,
// fixture_test.h, case_table.h) defines a static Registration, which links itself
// into the list before main; the runner gathers the list into descriptors, one
// registration giving one test or, for a table of cases, one test per case. Each
// translation unit's registrations leave the list together when the unit's static
// objects are destroyed (at exit, or when a library is unloaded with dlclose).

#include <cstddef>
#include <cstdint>

#include "testrun/core/source_position.h"
#include "testrun/core/test_kind.h"
#include "testrun/core/text_view.h"
#include "testrun/registry/test_options.h"

namespace testrun {
// The machinery of the registration macros: not for user code.
namespace detail {

// Where a test's name stands, from the position of the macro invocation that
// registers it. g++ places a position taken inside a macro at the start of the
// macro's name, clang at the invocation's closing parenthesis; the name directly
// follows the opening parenthesis, and `arguments_size` is the length of the
// invocation's arguments as written, so the name's position is exact for an
// invocation written on one line without doubled spaces.
constexpr SourcePosition name_position(SourcePosition invocation, std::size_t macro_name_size,
                                       std::size_t arguments_size) {
#if defined(__clang__)
  (void)macro_name_size;
  invocation.column = invocation.column > arguments_size
                          ? static_cast<std::uint_least32_t>(invocation.column - arguments_size)
                          : 1;
#else
  (void)arguments_size;
  invocation.column += static_cast<std::uint_least32_t>(macro_name_size + 1);
#endif
  return invocation;
}

// A test as a registration macro records it.
struct TestSite {
  TextView name;
  SourcePosition position;  // of the name
  PlainTestFunction body;
  TestOptions options;
};

// The program's registered tests, gathered (registered_tests.h).
class RegisteredTests;

class Registration;

// The link the next registration fills: the list's head, then the last entry's
// `next_`. Written during static initialisation (one thread), and when a library
// that registers tests is loaded or unloaded before the run.
extern const Registration** registration_tail;

// The registrations of one translation unit, which follow one another in the list.
// When the unit's static objects are destroyed, it takes them out of the list, so
// that a library unloaded with dlclose leaves no entry pointing into it. One
// destructor per unit rather than one per registration: an exit handler per test
// would cost the compiler the square of the number of tests in the file.
class UnitRegistrations {
 public:
  constexpr UnitRegistrations() noexcept = default;
  UnitRegistrations(const UnitRegistrations&) = delete;
  UnitRegistrations& operator=(const UnitRegistrations&) = delete;
  ~UnitRegistrations();

  void add(const Registration* registration) noexcept {
    if (first_ == nullptr) first_ = registration;
    last_ = registration;
  }

 private:
  const Registration* first_ = nullptr;
  const Registration* last_ = nullptr;
};

namespace {
// This translation unit's registrations: one per unit is the point, so the
// definition sits in the header with internal linkage.
constinit UnitRegistrations unit_registrations;  // NOLINT(misc-definitions-in-headers)
}  // namespace

// One entry of the program's list of registrations, defined with static storage
// duration by a registration macro.
class Registration {
 public:
  using Expand = void (*)(const void* site, RegisteredTests& into);

  // Appends this entry to the program's list; `expand` adds the site's tests.
  // Inline, so that a file of many tests initialises them with plain stores: a call
  // per entry would hand the optimiser one escaping pointer per test, all in the
  // same initialisation function, whose analysis grows with the square of their number.
  Registration(const void* site, Expand expand, UnitRegistrations& unit) noexcept
      : site_(site), expand_(expand), link_(registration_tail) {
    *registration_tail = this;
    registration_tail = &next_;
    unit.add(this);
  }
  Registration(const TestSite& site, UnitRegistrations& unit) noexcept
      : Registration(&site, &add_site, unit) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() = default;

 private:
  friend class RegisteredTests;
  friend class UnitRegistrations;
  static void add_site(const void* site, RegisteredTests& into);

  const void* site_;
  Expand expand_;
  // The link that points at this entry: the list's head or the previous entry's `next_`.
  mutable const Registration** link_;
  mutable const Registration* next_ = nullptr;  // set when the next entry registers
};

}  // namespace detail

// Gathers the registered tests and runs them as run_registry does (name order,
// duplicate names refused, the process's arguments as options).
void run_registered_tests();

}  // namespace testrun
