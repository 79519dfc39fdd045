// The driver: reads the command line and the settings, fetches the node's
// entry, and prints the ENC document that the reader and the writer make of
// it. Every failure ends as one line on standard error and status 1; a run
// that succeeds may leave one line of notice there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cache.h"
#include "error.h"
#include "fetch.h"
#include "io.h"
#include "parse.h"
#include "render.h"
#include "settings.h"
#include "text.h"
#include "yaml_reader.h"

namespace {

constexpr std::string_view kVersion = "0.2.0";

// Writes all of `data` to `fd`, named `name` in the error.
Result<void> writeTo(int fd, std::string_view name, std::string_view data) {
  if (writeAll(fd, data)) return {};
  return fail("write " + std::string(name) + ": " + systemError(errno));
}

// What a run that succeeded has to say on standard error, if anything.
using Notice = std::optional<std::string>;

// The node's stored document in place of the answer that never came, or
// the fetch's own error.
Result<Notice> serveStored(const Cache& cache, std::string_view certname, const Error& error, int out) {
  auto stored = cache.load(certname);
  if (!stored) return fail(error.message + "; " + stored.error().message);
  const std::optional<Cache::Stored>& found = *stored;
  if (!found) return std::unexpected(error);
  const Cache::Stored& kept = *found;
  if (auto written = writeTo(out, "/dev/stdout", kept.document); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return error.message + "; served the classification stored " + utcTime(kept.storedAt);
}

// The whole run but the printing of its messages; `out` receives the version
// line or the document.
Result<Notice> run(std::span<const char* const> args, int out) {
  if (args.size() != 2) {
    const char* program = args.empty() || args[0] == nullptr ? "varnokc" : args[0];
    return fail("usage: " + showText(program) + " <certname>");
  }
  const std::string_view arg = args[1];
  if (arg == "-v" || arg == "--version") {
    if (auto written = writeTo(out, "/dev/stdout", "varnokc " + std::string(kVersion) + "\n"); !written) {
      return std::unexpected(std::move(written.error()));
    }
    return Notice{};
  }
  auto settings = readSettings([](const char* name) -> const char* { return std::getenv(name); });
  if (!settings) return std::unexpected(std::move(settings.error()));
  // A directory that cannot be used costs the fallback, never the run.
  std::optional<Cache> cache;
  std::optional<std::string> unused;
  if (!settings->cacheDirectory.empty()) {
    auto opened = Cache::open(settings->cacheDirectory);
    if (opened) {
      cache.emplace(std::move(*opened));
    } else {
      unused = "VARNOK_CACHE " + quoteText(settings->cacheDirectory) + " not used: " + opened.error().message;
    }
  }
  auto body = fetch(settings->baseURL, arg, settings->timeLimit);
  if (!body) {
    const FetchError& failed = body.error();
    // What the cache would have done, had it been usable: serve, or forget.
    if (unused && (failed.failure == Failure::noAnswer || failed.failure == Failure::notFound)) {
      return fail(failed.error.message + "; " + *unused);
    }
    if (cache && failed.failure == Failure::noAnswer) return serveStored(*cache, arg, failed.error, out);
    // The server no longer knows the node: a later outage must not bring it back.
    if (cache && failed.failure == Failure::notFound) {
      if (auto forgotten = cache->forget(arg); !forgotten) {
        return fail(failed.error.message + "; " + forgotten.error().message);
      }
    }
    return std::unexpected(failed.error);
  }
  auto node = settings->yaml ? parseYAML(*body) : parseCobbler(*body);
  if (!node) return fail("parse ENC for " + quoteText(arg) + ": " + node.error().message);
  // The node views the body, which therefore lives until the document is written.
  const std::string document = renderENC(*node, settings->environment);
  // Puppet Server would refuse it after the whole exchange: say why here.
  if (auto fits = checkDocumentSize(document, *body); !fits) {
    return fail("parse ENC for " + quoteText(arg) + ": " + fits.error().message);
  }
  if (auto written = writeTo(out, "/dev/stdout", document); !written) return std::unexpected(std::move(written.error()));
  if (unused) return std::move(*unused);
  if (!cache) return Notice{};
  if (auto stored = cache->store(arg, document); !stored) return std::move(stored.error().message);
  return Notice{};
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
  // Nor a file size limit: a store past it fails as a full disk does.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  const auto result = run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)), STDOUT_FILENO);
  if (!result) {
    (void)writeTo(STDERR_FILENO, "/dev/stderr", result.error().message + "\n");
    return 1;
  }
  if (const Notice& notice = *result; notice) (void)writeTo(STDERR_FILENO, "/dev/stderr", *notice + "\n");
  return 0;
}
