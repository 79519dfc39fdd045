// The driver: reads the command line and VARNOK_URL, fetches the node's
// entry, and prints the ENC document that the reader and the writer make of
// it. Every failure ends as one line on standard error and status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "fetch.h"
#include "parse.h"
#include "render.h"
#include "text.h"
#include "yaml_reader.h"

namespace {

constexpr std::string_view kVersion = "0.2.0";
constexpr std::string_view kDefaultBaseURL = "http://cobbler.cobbler.svc.cluster.local";

// Writes all of `data` to `fd`, resuming after partial writes.
Result<void> writeAll(int fd, std::string_view name, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string reason = std::strerror(errno);
      if (!reason.empty()) reason[0] = asciiLower(reason[0]);
      return fail("write " + std::string(name) + ": " + reason);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The whole run but the printing of its error; `out` receives the version
// line or the document.
Result<void> run(std::span<const char* const> args, int out) {
  if (args.size() != 2) {
    const char* program = args.empty() || args[0] == nullptr ? "varnokc" : args[0];
    return fail("usage: " + showText(program) + " <certname>");
  }
  const std::string_view arg = args[1];
  if (arg == "-v" || arg == "--version") return writeAll(out, "/dev/stdout", "varnokc " + std::string(kVersion) + "\n");
  // The reading is chosen before any request, so a typo costs no traffic.
  bool yaml = false;
  if (const char* env = std::getenv("VARNOK_DATA"); env != nullptr && *env != '\0') {
    const std::string_view data = env;
    if (data != "text" && data != "yaml") return fail("VARNOK_DATA must be \"text\" or \"yaml\": " + quoteText(data));
    yaml = data == "yaml";
  }
  std::string_view baseURL = kDefaultBaseURL;
  if (const char* env = std::getenv("VARNOK_URL"); env != nullptr && *env != '\0') baseURL = env;
  auto body = fetch(baseURL, arg);
  if (!body) return std::unexpected(std::move(body.error()));
  auto node = yaml ? parseYAML(*body) : parseCobbler(*body);
  if (!node) return fail("parse ENC for " + quoteText(arg) + ": " + node.error().message);
  // The node views the body, which therefore lives until the document is written.
  const std::string document = renderENC(*node);
  // Puppet Server would refuse it after the whole exchange: say why here.
  if (auto fits = checkDocumentSize(document, *body); !fits) {
    return fail("parse ENC for " + quoteText(arg) + ": " + fits.error().message);
  }
  return writeAll(out, "/dev/stdout", document);
}

// A closed standard descriptor would be taken by the next socket or file
// opened, and the document written into it. Hold each such place with a
// read-only /dev/null, so writing there fails as a closed one does.
void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      (void)open("/dev/null", O_RDONLY);  // NOLINT: lowest free descriptor is `fd`
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  // A reader that goes away must cost an error message, not a silent death.
  (void)std::signal(SIGPIPE, SIG_IGN);
  const auto result = run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)), STDOUT_FILENO);
  if (!result) {
    (void)writeAll(STDERR_FILENO, "/dev/stderr", result.error().message + "\n");
    return 1;
  }
  return 0;
}
