#include "testrun/isolation/child_watch.h"

#include <csignal>

#include "testrun/isolation/spawner_supply.h"

namespace testrun {
namespace {

// How long a child past its time-out may take to end after SIGTERM before it gets
// SIGKILL.
constexpr auto termination_grace = std::chrono::seconds(1);
// How often a child whose end only its spawner reports is checked on.
constexpr int spawner_check_ms = 1000;
// The longest single wait, so that a far deadline still fits poll()'s argument.
constexpr int longest_wait_ms = 60'000;

}  // namespace

int ChildWatch::wait_ms() const {
  int wait = -1;
  if (deadline_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
    wait = left <= 0 ? 0 : left > longest_wait_ms ? longest_wait_ms : static_cast<int>(left);
  }
  if (child_.spawner_to_watch() != nullptr && (wait < 0 || wait > spawner_check_ms)) wait = spawner_check_ms;
  return wait;
}

void ChildWatch::after(const Woke& woke) {
  ProcessSpawner* const spawner = child_.spawner_to_watch();
  if (spawner != nullptr && woke.ready == 0) static_cast<void>(SpawnerSupply::stop_if_failed(*spawner));
  if (!deadline_ || Clock::now() < *deadline_) return;
  if (!timed_out_) {
    timed_out_ = true;
    child_.signal(SIGTERM);
    deadline_ = Clock::now() + termination_grace;
  } else {
    kill();
  }
}

void ChildWatch::kill() {
  if (killed_) return;
  killed_ = true;
  deadline_.reset();
  child_.signal(SIGKILL);
}

}  // namespace testrun
