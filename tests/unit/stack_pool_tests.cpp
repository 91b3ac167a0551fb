// Tests of the stack pool and of test threads on borrowed stacks: reuse, guard
// pages, the alternate signal stack carved from the same mapping, stacks kept by
// detached threads, and the ordinary path when the pool has nothing to lend or the
// build cannot run threads on pooled stacks.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <optional>
#include <thread>

#include "testrun/check/check.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/stack_pool.h"
#include "testrun/execution/test_thread.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::StackPool;
using testrun::TestThread;
using testrun::ThreadStacks;

// 256 KiB, used both for the pools and as the default request of run_thread, so that by default a
// thread fits a pooled stack.
constexpr std::size_t stack_size = std::size_t{256} * 1024;

// The range is half-open: `low` is inside and low + size is not. Addresses are compared as
// integers because ordering pointers into unrelated objects has no specified result.
bool inside(std::uintptr_t a, const char* low, std::size_t size) {
  const auto l = reinterpret_cast<std::uintptr_t>(low);
  return a >= l && a < l + size;
}

// Where a thread ran: an address on its stack and its alternate signal stack.
struct Seen {
  // Zero means that the thread body never stored an address.
  std::uintptr_t local = 0;
  stack_t signal_stack{};
};

// Joins before returning. The body writes to `seen` by reference, so it must end first, and
// callers rely on a borrowed stack being back in the pool by then.
Seen run_thread(StackPool* pool, std::size_t size = stack_size) {
  Seen seen;
  auto spawned = TestThread::spawn(
      "pool_probe", size,
      [&seen] {
        // volatile makes the compiler keep the variable in memory, so its address is a real place
        // on the running stack.
        volatile char marker = 0;
        seen.local = reinterpret_cast<std::uintptr_t>(&marker);
        // With a null first argument the call changes nothing and only reports the thread's
        // current alternate stack.
        sigaltstack(nullptr, &seen.signal_stack);
      },
      ThreadStacks{pool, true});
  // Must come before std::get, which would throw a less telling exception if the spawn had
  // returned an error.
  check(std::holds_alternative<TestThread>(spawned), "the thread starts");
  std::get<TestThread>(spawned).join();
  return seen;
}

bool has_signal_stack(const Seen& seen) { return (seen.signal_stack.ss_flags & SS_DISABLE) == 0; }

void a_stack_given_back_is_lent_again() {
  StackPool pool(stack_size, testrun::alternate_signal_stack_size, 4);
  // Building a pool maps nothing; the first take does.
  check_eq(pool.mapped_count(), std::size_t{0});
  const std::optional<StackPool::Stack> first = pool.take();
  check(first.has_value(), "a stack is mapped");
  // At least the size asked for, since a pool may hand out more.
  check(first->stack_size >= stack_size, "the stack has the size asked for");
  check(first->signal_stack_size >= testrun::alternate_signal_stack_size, "the signal stack has its size");
  pool.give_back(*first);
  check_eq(pool.ready_count(), std::size_t{1});
  const std::optional<StackPool::Stack> again = pool.take();
  check(again.has_value() && again->mapping == first->mapping, "the same mapping is lent again");
  // Still one mapping after two takes: the second was served from the ready stack.
  check_eq(pool.mapped_count(), std::size_t{1});
  pool.give_back(*again);
}

void lending_stops_at_the_limit_and_kept_stacks_leave_the_pool() {
  StackPool pool(stack_size, testrun::alternate_signal_stack_size, 2);
  const auto a = pool.take();
  const auto b = pool.take();
  check(a && b && a->mapping != b->mapping, "two stacks of their own");
  // Both places are taken, so a third request comes back empty; it does not wait or map beyond the
  // limit.
  check(!pool.take().has_value(), "nothing beyond the limit");
  // Takes the stack out of the pool's count, which falls from 2 to 1. That frees a place under the
  // limit, so the next take can map a new stack.
  pool.keep_forever(*a);
  check_eq(pool.mapped_count(), std::size_t{1});
  const auto c = pool.take();
  check(c && c->mapping != a->mapping, "a kept stack is never lent again");
  pool.give_back(*b);
  pool.give_back(*c);
  // Two stacks are ready, and the first is not returned before the second is taken, so the loop
  // sees both.
  for (int i = 0; i < 2; ++i) {
    const auto d = pool.take();
    check(d && d->mapping != a->mapping, "a kept stack is never lent again");
  }
}

// Writes one byte at `address` in a child process; true when the write killed it with SIGSEGV.
bool write_faults(char* address) {
  // The write happens in a child because a fault ends the whole process. The child works on its
  // own copy of the memory, so the parent's stack keeps its contents.
  const pid_t child = fork();
  if (child == 0) {
    // A child inherits the parent's signal handlers. With the default action back in place, the
    // fault kills it with SIGSEGV itself, which is what the status is tested for.
    std::signal(SIGSEGV, SIG_DFL);
    *reinterpret_cast<volatile char*>(address) = 1;
    // Leaves without running exit handlers or flushing output buffers copied from the parent,
    // which would otherwise print twice.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}

void guard_areas_lie_below_each_stack() {
  StackPool pool(stack_size, testrun::alternate_signal_stack_size, 1);
  const auto stack = pool.take();
  check(stack.has_value(), "a stack is mapped");
  // Stacks grow downwards, so an overflow first meets the byte just below the lowest address. This
  // write hits the top of the guard area and the next one its lowest byte.
  check(write_faults(stack->stack - 1), "the page below the thread's stack is a guard");
  check(write_faults(stack->stack - StackPool::guard_size), "so is the whole guard area");
  check(write_faults(stack->signal_stack - 1), "the page below the signal stack is a guard");
  // Writes to the lowest byte of the stack itself, showing that the guard ends right at the
  // boundary and takes nothing from the usable area.
  check(!write_faults(stack->stack), "the thread's stack is writable");
  check(!write_faults(stack->signal_stack), "the signal stack is writable");
  pool.give_back(*stack);
}

void a_thread_runs_on_a_borrowed_stack_with_its_signal_stack() {
  StackPool pool(stack_size, testrun::alternate_signal_stack_size, 2);
  const Seen first = run_thread(&pool);
  check_eq(pool.ready_count(), std::size_t{1});
  // The pool holds a single stack at this point, so this take returns the one the joined thread
  // used and its addresses can be compared.
  const auto stack = pool.take();
  check(stack.has_value(), "the joined thread's stack was given back");
  check(inside(first.local, stack->stack, stack->stack_size), "the thread ran on the borrowed stack");
  check(has_signal_stack(first), "the thread had an alternate signal stack");
  check_eq(static_cast<void*>(first.signal_stack.ss_sp), static_cast<void*>(stack->signal_stack));
  // Given back before the second thread starts, so that it can be lent again. `stack` is used
  // afterwards only for its addresses.
  pool.give_back(*stack);
  const Seen second = run_thread(&pool);
  check_eq(pool.mapped_count(), std::size_t{1});
  check(inside(second.local, stack->stack, stack->stack_size), "the next thread reuses the stack");
}

// Runs a thread asking `pool` for a stack; checks that it ran on an ordinary stack
// with an alternate signal stack of its own, the pool mapping nothing.
void check_runs_on_an_ordinary_stack(StackPool& pool) {
  const Seen seen = run_thread(&pool);
  check(seen.local != 0, "the thread ran");
  check(has_signal_stack(seen), "with an alternate signal stack of its own");
  // A zero count shows that the pool was not touched, even where it would have been allowed to
  // map.
  check_eq(pool.mapped_count(), std::size_t{0});
}

void without_a_stack_to_lend_a_thread_gets_an_ordinary_one() {
  // A limit of 0 means that even the first request finds nothing to lend.
  StackPool empty(stack_size, testrun::alternate_signal_stack_size, 0);
  check_runs_on_an_ordinary_stack(empty);

  StackPool small(stack_size, testrun::alternate_signal_stack_size, 2);
  // Asks for 4 * 256 KiB = 1 MiB, more than this pool's stacks hold.
  const Seen larger = run_thread(&small, stack_size * 4);
  const auto stack = small.take();
  check(stack.has_value(), "the small stack stayed in the pool");
  check(!inside(larger.local, stack->stack, stack->stack_size),
        "a thread needing more stack than the pool's ran elsewhere");
  small.give_back(*stack);
  check(has_signal_stack(run_thread(nullptr)), "no pool: an ordinary thread with a signal stack");
}

void a_detached_thread_keeps_its_stack() {
  StackPool pool(stack_size, testrun::alternate_signal_stack_size, 2);
  // `release` holds the thread on its stack, `local` publishes its address and `done` says that it
  // is finished. The body uses all three by reference, so this function must not return before
  // `done` is set.
  std::atomic<bool> release{false};
  std::atomic<std::uintptr_t> local{0};
  std::atomic<bool> done{false};
  auto spawned = TestThread::spawn(
      "pool_detached", stack_size,
      [&] {
        volatile char marker = 0;
        local = reinterpret_cast<std::uintptr_t>(&marker);
        while (!release.load()) std::this_thread::yield();
        marker = 1;  // still on its stack after the detach
        done = true;
      },
      ThreadStacks{&pool, true});
  check(std::holds_alternative<TestThread>(spawned), "the thread starts");
  // The thread is still waiting for `release`, so its stack is in use while the pool gives it up.
  std::get<TestThread>(spawned).detach();
  // The detached thread's stack is neither ready nor counted as mapped any more, so it takes up no
  // place under the limit.
  check_eq(pool.mapped_count(), std::size_t{0});
  check_eq(pool.ready_count(), std::size_t{0});
  // Runs to its end while the detached thread is still alive, so lending the same stack twice
  // would put two threads on it at once.
  const Seen next = run_thread(&pool);
  while (local.load() == 0) std::this_thread::yield();
  const auto stack = pool.take();
  check(stack.has_value(), "the next thread's stack was given back");
  check(!inside(local.load(), stack->stack, stack->stack_size),
        "the detached thread's stack is not lent again");
  check(inside(next.local, stack->stack, stack->stack_size), "the next thread ran on a stack of its own");
  pool.give_back(*stack);
  // Setting `done` is the body's last use of these variables, so waiting for it keeps them alive
  // long enough.
  release = true;
  while (!done.load()) std::this_thread::yield();
}

// Where pooled stacks are not used, a thread asking for one takes an ordinary stack
// and still gets an alternate signal stack; the pool maps nothing.
void without_pooled_stacks_a_thread_takes_an_ordinary_one() {
  StackPool pool(stack_size, testrun::alternate_signal_stack_size, 2);
  check_runs_on_an_ordinary_stack(pool);
}

// Tests of threads on borrowed stacks run where the build uses them; elsewhere they
// are reported as ignored, and the ordinary path is tested instead.
testrun::TestDescriptor on_pooled_stacks(testrun::TestDescriptor test) {
  if (!testrun::pooled_thread_stacks) {
    test.ignore = true;
    test.ignore_message = "threads take ordinary stacks under this build's sanitizer";
  }
  return test;
}

testrun::TestDescriptor without_pooled_stacks(testrun::TestDescriptor test) {
  if (testrun::pooled_thread_stacks) {
    test.ignore = true;
    test.ignore_message = "threads take pooled stacks in this build";
  }
  return test;
}

// The entries without a wrapper hold in both kinds of build: they use the pool directly or expect
// an ordinary stack anyway.
const testrun::TestDescriptor registry[] = {
    on_pooled_stacks(
        testrun::test_case("a_detached_thread_keeps_its_stack", a_detached_thread_keeps_its_stack)),
    testrun::test_case("a_stack_given_back_is_lent_again", a_stack_given_back_is_lent_again),
    on_pooled_stacks(testrun::test_case("a_thread_runs_on_a_borrowed_stack_with_its_signal_stack",
                                        a_thread_runs_on_a_borrowed_stack_with_its_signal_stack)),
    testrun::test_case("guard_areas_lie_below_each_stack", guard_areas_lie_below_each_stack),
    testrun::test_case("lending_stops_at_the_limit_and_kept_stacks_leave_the_pool",
                       lending_stops_at_the_limit_and_kept_stacks_leave_the_pool),
    testrun::test_case("without_a_stack_to_lend_a_thread_gets_an_ordinary_one",
                       without_a_stack_to_lend_a_thread_gets_an_ordinary_one),
    without_pooled_stacks(testrun::test_case("without_pooled_stacks_a_thread_takes_an_ordinary_one",
                                             without_pooled_stacks_a_thread_takes_an_ordinary_one)),
};

}  // namespace

int main() { testrun::run_registry(registry); }
