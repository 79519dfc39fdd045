// Writing whole, and the words of a failed system call, as the driver and the
// store of classifications both need them.
#include "io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text.h"

std::string systemError(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = asciiLower(text[0]);
  return text;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
