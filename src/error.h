// The error value that travels beside every result: the message a user
// reads on standard error.
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}
