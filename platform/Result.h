// The two ways a step reports failure in this project:
//
// - A step that is expected to fail now and then (a file that may be missing, a registry key the
//   user may not be allowed to write, a picture that may not read) returns a Result: its value,
//   or the reason it has none. The caller decides what the failure means.
// - A step after which the command cannot go on throws an Error (or one of its typed kinds:
//   CockpitError, SettingsError, ...). The command's edge turns it into its message box or its
//   error line.
//
// A reason is one line in plain words that names the thing and says what is wrong with it
// ("cannot write /home/ann/.config/vantorel.ini (Permission denied)"), ready to be shown.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantorel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of T, or the reason there is none.
template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor): success reads as the value
  static Result Failure(std::string reason) { return Result(std::move(reason), FailureTag{}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

  // Empty when ok().
  const std::string& reason() const { return reason_; }

 private:
  struct FailureTag {};
  Result(std::string reason, FailureTag) : reason_(std::move(reason)) {}

  std::optional<T> value_;
  std::string reason_;
};

// Done, or the reason it was not.
template <>
class [[nodiscard]] Result<void> {
 public:
  static Result Success() { return Result(); }
  static Result Failure(std::string reason) { return Result(std::move(reason)); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& reason() const { return reason_; }

 private:
  Result() = default;
  explicit Result(std::string reason) : ok_(false), reason_(std::move(reason)) {}

  bool ok_ = true;
  std::string reason_;
};

}  // namespace vantorel
