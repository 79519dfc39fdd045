// The system-call helpers that the driver and the store of classifications
// share.
#pragma once

#include <string>
#include <string_view>

// The words for `error` (an errno value) as messages show them: strerror's,
// the first letter in lower case.
[[nodiscard]] std::string systemError(int error);

// Writes all of `data` to `fd`, resuming after partial writes and signals.
// False, errno telling why, when a write fails.
[[nodiscard]] bool writeAll(int fd, std::string_view data);
