#pragma once
// IWYU pragma: private
// The name of the calling thread as failure reports show it. The runner names each
// thread it makes for a test; checks read the name when they report a failure.

#include <string_view>

namespace testrun {

// Names the calling thread for failure reports; the name must outlive the thread.
void set_current_thread_name(std::string_view name);

// The name given to the calling thread by set_current_thread_name, or empty.
std::string_view assigned_thread_name();

// The name of the calling thread as failure reports show it: the test's name on a
// test thread, "main" on the thread that started the program, else "<unnamed>".
std::string_view current_thread_name();

}  // namespace testrun
