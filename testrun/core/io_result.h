#pragma once
// IWYU pragma: private
// Outcome of writing report output: success, or the output error that stopped it.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace testrun {

// An output error, carried as the system's description of what went wrong
// (for example "No space left on device (os error 28)").
struct IoError {
  std::string description;
};

// Success, or the output error met while writing.
class [[nodiscard]] IoResult {
 public:
  IoResult() = default;
  IoResult(IoError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  const IoError& error() const { return *error_; }

 private:
  std::optional<IoError> error_;
};

// A value, or the output error met while producing it.
template <class T>
using IoValue = std::variant<T, IoError>;

// An IoError describing the current errno value, in the form
// "<strerror text> (os error <n>)".
IoError io_error_from_errno(int error_number);

}  // namespace testrun
