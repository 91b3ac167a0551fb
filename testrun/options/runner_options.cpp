/*
 * Picks the time limits for a test kind: three kinds use members that settings can change, the
 * rest fixed values.
 */
#include "testrun/options/runner_options.h"

namespace testrun {

TimeThreshold TimeOptions::threshold_for(TestKind kind) const {
  switch (kind) {
    case TestKind::Unit:
      return unit;
    case TestKind::Integration:
      return integration;
    case TestKind::Doc:
      return doc;
    case TestKind::Unclassified:
      break;
  }
  return TimeThreshold{std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace testrun
