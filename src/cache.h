// Each node's last printed document, kept in a directory that is the
// program's alone (VARNOK_CACHE), so that a run with no answer from the
// classification server can print it again.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

class Cache {
 public:
  // The directory at `path`, an absolute path that names a directory below
  // the root (readSettings has checked that much), opened one directory at
  // a time from "/" without following a link; every later file is opened
  // relative to it. Each directory above it is owned by root or by the
  // running user and written by no group or others unless sticky; it is the
  // running user's and written by no group or others. An error is the reason
  // the directory is not used: "it does not exist", "it is a symbolic link",
  // "it is not a directory", "it is owned by uid N, not by uid M, whom
  // varnokc runs as", "it may be written by group or others (mode 0NNN)",
  // "it cannot be opened: CAUSE", or of a directory above it, quoted: ""DIR"
  // does not exist", "... is a symbolic link", "... is not a directory",
  // "... is owned by uid N, neither root nor uid M, whom varnokc runs as",
  // "... may be written by group or others and is not sticky (mode 0NNN)",
  // "... cannot be opened: CAUSE"; "it is not a directory below the root" of
  // a value readSettings refuses.
  [[nodiscard]] static Result<Cache> open(std::string_view path);

  Cache(Cache&& other) noexcept;
  Cache& operator=(Cache&&) = delete;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache();

  // Keeps `document` as `certname`'s, whole or not at all: written to a
  // temporary file beside it, mode 0600, flushed, then renamed over it, and
  // the directory flushed. The same document, stored as load serves it,
  // only has its time moved ("not stored in VARNOK_CACHE: set the time of
  // PATH: CAUSE" when that fails, the document staying). A store that fails
  // otherwise removes the node's older document, which the server has
  // replaced. Errors: "not stored in
  // VARNOK_CACHE: the certname NAME cannot name a file there" (empty,
  // hidden, holding "/", or too long), or "not stored in VARNOK_CACHE: STEP
  // PATH: CAUSE", followed by "; " and forget's error when the older one
  // stays.
  [[nodiscard]] Result<void> store(std::string_view certname, std::string_view document) const;

  struct Stored {
    std::string document;
    std::time_t storedAt;
  };
  // `certname`'s stored document, or nullopt when there is none. One that is
  // not a regular file of this user's alone (one link, neither read nor
  // written by group or others), or not a whole document as the program
  // prints them, is refused: "the classification stored in VARNOK_CACHE was
  // not served: PATH REASON".
  [[nodiscard]] Result<std::optional<Stored>> load(std::string_view certname) const;

  // Removes `certname`'s stored document, if any, and flushes the
  // directory. Error: "the classification stored in VARNOK_CACHE stays:
  // unlink PATH: CAUSE".
  [[nodiscard]] Result<void> forget(std::string_view certname) const;

 private:
  Cache(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  [[nodiscard]] std::string shownPath(std::string_view name) const;
  void removeLeftovers() const;
  int fd_;
  std::string path_;
};

// `t` in UTC as ISO 8601 to the second: "2027-01-04T10:00:00Z".
[[nodiscard]] std::string utcTime(std::time_t t);
