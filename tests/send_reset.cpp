// Preloaded into the program by a cache case: every send fails as one on a
// connection the peer has reset does. A real peer's reset reaches the client
// first through its reads, whatever the server does.
#include <sys/socket.h>

#include <cerrno>

extern "C" ssize_t send(int /*fd*/, const void* /*data*/, size_t /*size*/, int /*flags*/) {
  errno = ECONNRESET;
  return -1;
}
