/*
 * Works out from the environment whether this process is the runner or a child, and plays the
 * child's part. read_program_role turns the settings into one role and then removes them from the
 * environment, so the role it returns is the only record of them. play_child_role passes control
 * to the code for that role, and for a runner it does nothing and returns.
 */
#include "testrun/child/program_role.h"

#include <unistd.h>

#include "testrun/child/isolated_child.h"
#include "testrun/child/spawner_process.h"
#include "testrun/child/worker_process.h"
#include "testrun/core/owned_fd.h"
#include "testrun/options/number_parse.h"
#include "testrun/process/private_descriptor.h"
#include "testrun/process/thread_count.h"

namespace testrun {
namespace {

// The most a descriptor number given to a child may be.
constexpr unsigned highest_descriptor = 1024;

// A missing or unreadable id gives no parent; a test process then skips the check that its parent
// is still the one that started it.
std::optional<pid_t> parent_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto parsed = parse_decimal<unsigned long>(*text);
  const auto* value = std::get_if<unsigned long>(&parsed);
  if (value == nullptr) return std::nullopt;
  return static_cast<pid_t>(*value);
}

// Accepts up to 1024 inclusive, so "1024" passes and "1025" gives nothing; the cast to int cannot
// overflow.
std::optional<int> descriptor_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto parsed = parse_decimal<unsigned>(*text);
  const unsigned* number = std::get_if<unsigned>(&parsed);
  if (number == nullptr || *number > highest_descriptor) return std::nullopt;
  return static_cast<int>(*number);
}

// The pointer leads into `registry`, which must outlive its use. Of several tests with one name,
// the first is found.
const TestDescriptor* find_test(std::span<const TestDescriptor> registry, std::string_view name) {
  for (const TestDescriptor& d : registry) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

}  // namespace

ProgramRole read_program_role(const EnvLookup& env) {
  std::optional<std::string> name = env(child_env::test);
  const std::optional<std::string> spawner_fd = env(child_env::spawner);
  const std::optional<std::string> result_fd = env(child_env::result_fd);
  // A result descriptor without a test: a worker, whose results all go there.
  const bool worker = !name && !spawner_fd && result_fd;
  // A runner returns before the settings are forgotten, so its environment is not touched.
  if (!name && !spawner_fd && !worker) return role::Runner{};
  const std::optional<pid_t> parent = parent_id(env(child_env::parent));
  const bool hint_shown = env(child_env::hint_shown) == std::optional<std::string>("1");
  // Must follow the last lookup; the values needed later are already held in local strings and
  // flags.
  forget_child_settings();

  // A test name takes precedence: with both a name and a spawner socket set, the result descriptor
  // is read.
  const std::optional<int> fd = descriptor_number(name || worker ? result_fd : spawner_fd);
  if (!fd) return role::Unfit{name || worker ? "no result descriptor" : "no spawner socket", parent};
  if (worker) return role::Worker{*fd, parent};
  if (!name) return role::Spawner{*fd, parent};
  return role::TestProcess{std::move(*name), *fd, hint_shown, parent};
}

void play_child_role(const ProgramRole& role, std::span<const TestDescriptor> registry) {
  if (const auto* test = std::get_if<role::TestProcess>(&role)) {
    const TestDescriptor* descriptor = find_test(registry, test->test);
    if (descriptor == nullptr) give_up_as_child("no test is named `" + test->test + "`", test->parent);
    // Does not return, so a test process never reaches the checks below.
    run_isolated_test(*descriptor, test->result_fd, test->hint_shown, test->parent);
  }
  if (const auto* worker = std::get_if<role::Worker>(&role)) {
    serve_as_worker(registry, worker->channel, worker->parent);
  }
  if (const auto* spawner = std::get_if<role::Spawner>(&role)) {
    // Whether this fresh copy of the program may fork its tests is its own to tell:
    // one that starts threads before the runner does must start them from the file.
    const bool single_thread = has_single_thread();
    // Without a parent setting, whichever process is the parent now is taken as the one to follow.
    serve_as_spawner(OwnedFd(keep_descriptor_private(spawner->socket)), registry,
                     spawner->parent.value_or(::getppid()), single_thread);
  }
  if (const auto* unfit = std::get_if<role::Unfit>(&role)) give_up_as_child(unfit->why, unfit->parent);
}

}  // namespace testrun
