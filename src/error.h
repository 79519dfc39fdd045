// The error value that travels beside every result: a message, and the
// cause it was built from when it wraps one.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;  // null unless built by wrap()
};

template <class T>
using Result = std::expected<T, Error>;

// Error{prefix + cause.message} that keeps `cause`.
[[nodiscard]] inline Error wrap(std::string prefix, Error cause) {
  prefix += cause.message;
  return Error{std::move(prefix), std::make_shared<const Error>(std::move(cause))};
}

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message), nullptr});
}
