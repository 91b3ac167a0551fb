#pragma once
// Why a text that a fuzz check reads back is not well-formed.

#include <string>

namespace fuzzcheck {

struct CheckError {
  std::string message;
};

}  // namespace fuzzcheck
