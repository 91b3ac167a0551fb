#pragma once
// IWYU pragma: private
// Keeping a descriptor of the runner's out of what a test and its programs see.

namespace testrun {

// The lowest descriptor number kept for the runner's own use in a test process:
// shell scripts take 0 to 9 for their own redirections (`echo ... >&3`).
inline constexpr int lowest_private_descriptor = 10;

// Makes `fd` close-on-exec, so that no program the process starts inherits it, and
// moves it to the lowest free number from lowest_private_descriptor where it sits
// below (closing the number it had; where no number there is free it stays). Answers
// where it is now.
int keep_descriptor_private(int fd);

}  // namespace testrun
