/*
 * Sends plain output straight to descriptor 1, with nothing held back.
 */
#include "testrun/terminal/report_output.h"

#include <unistd.h>

namespace testrun {

IoResult PlainStdout::write(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

IoResult PlainStdout::flush() { return {}; }

}  // namespace testrun
