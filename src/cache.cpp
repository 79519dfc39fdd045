// The stored classifications. Every file is opened relative to the directory
// checked once, without following links, so nothing can be swapped in between
// the check and the use; a certname is a file's name only when it can name
// nothing but a visible file of that directory.
#include "cache.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <utility>

#include "io.h"
#include "render.h"
#include "text.h"

namespace {

constexpr std::string_view kNotStored = "not stored in VARNOK_CACHE: ";
constexpr std::string_view kNotServed = "the classification stored in VARNOK_CACHE was not served: ";
// A stored document is at most this long: each character is up to 4 bytes.
constexpr std::size_t kMaxStoredBytes = 4 * kMaxDocumentCharacters;

// Hidden names are the temporary files' own, "." and ".." among them.
bool namesAFile(std::string_view certname) {
  return !certname.empty() && certname.size() <= NAME_MAX && certname.front() != '.' &&
         certname.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

struct Fd {
  int fd;
  explicit Fd(int owned) : fd(owned) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `size` bytes and one more, so a file that grew shows. Through
// readv: fortification has no checked read for a buffer whose size only the
// run knows, and the build allows no unchecked one.
bool readAll(int fd, std::size_t size, std::string& out) {
  out.resize(size + 1);
  std::size_t got = 0;
  while (got < out.size()) {
    iovec part{out.data() + got, out.size() - got};
    const ssize_t n = ::readv(fd, &part, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

std::string temporaryName(int attempt) {
  std::array<unsigned char, 8> random{};
  if (getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
    // Unique among the runs alive, and apart from one that died before.
    const auto pid = static_cast<std::uint32_t>(getpid());
    const auto rest = static_cast<std::uint32_t>(std::time(nullptr)) + static_cast<std::uint32_t>(attempt);
    std::memcpy(random.data(), &pid, sizeof pid);
    std::memcpy(random.data() + sizeof pid, &rest, sizeof rest);
  }
  std::string name = ".tmp-";
  for (const unsigned char b : random) appendHex(name, b, 2, false);
  return name;
}

// The open file holds `document` exactly, as a regular file of this user's.
bool holds(int fd, std::string_view document) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      static_cast<std::size_t>(st.st_size) != document.size()) {
    return false;
  }
  std::string text;
  return readAll(fd, document.size(), text) && text == document;
}

}  // namespace

Result<Cache> Cache::open(std::string_view path) {
  const std::string shown = "VARNOK_CACHE " + quoteText(path);
  if (!path.starts_with('/')) return fail("VARNOK_CACHE must be an absolute path: " + quoteText(path));
  // A final "/" or "." would have the open follow a link that names the
  // directory: it is opened by its own name.
  std::string_view directory = path;
  while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  if (const std::string_view last = directory.substr(directory.rfind('/') + 1); last == "." || last == "..") {
    return fail("VARNOK_CACHE must end in the directory's own name, not \".\" or \"..\": " + quoteText(path));
  }
  const std::string name(directory);
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Linux says ENOTDIR of a link that O_DIRECTORY and O_NOFOLLOW meet.
    struct stat link {};
    if (error == ELOOP || (error == ENOTDIR && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
      return fail(shown + " is a symbolic link");
    }
    if (error == ENOTDIR) return fail(shown + " is not a directory");
    return fail(shown + ": " + systemError(error));
  }
  Cache cache(fd, name);
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(shown + ": " + systemError(errno));
  if (!S_ISDIR(st.st_mode)) return fail(shown + " is not a directory");
  if (st.st_uid != geteuid()) {
    return fail(shown + " is owned by uid " + std::to_string(st.st_uid) + ", not by uid " + std::to_string(geteuid()) +
                ", whom varnokc runs as");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    const unsigned perms = st.st_mode & 0777U;
    std::string mode(1, '0');
    for (const unsigned shift : {6U, 3U, 0U}) mode += static_cast<char>('0' + ((perms >> shift) & 7U));
    return fail(shown + " may be written by group or others (mode " + mode + ")");
  }
  return cache;
}

Cache::Cache(Cache&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Cache::~Cache() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Cache::shownPath(std::string_view name) const {
  std::string path = path_;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return quoteText(path);
}

Result<void> Cache::store(std::string_view certname, std::string_view document) const {
  if (!namesAFile(certname)) {
    return fail(std::string(kNotStored) + "the certname " + quoteText(certname) + " cannot name a file there");
  }
  const std::string name(certname);
  // Most runs print what is stored already: then only its time moves, and
  // nothing need reach the disk.
  {
    const Fd old{openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (old.fd >= 0 && holds(old.fd, document) && futimens(old.fd, nullptr) == 0) return {};
  }
  const auto failed = [&](std::string_view step, int error) {
    return fail(std::string(kNotStored) + std::string(step) + " " + shownPath(name) + ": " + systemError(error));
  };
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = temporaryName(attempt);
    fd = openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failed("create a file for", errno);
  const auto discard = [&](std::string_view step, int error) {
    (void)unlinkat(fd_, temporary.c_str(), 0);
    return failed(step, error);
  };
  {
    const Fd file{fd};
    if (!writeAll(fd, document)) return discard("write", errno);
    if (fsync(fd) != 0) return discard("flush", errno);
  }
  if (renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) return discard("rename onto", errno);
  return {};
}

Result<std::optional<Cache::Stored>> Cache::load(std::string_view certname) const {
  if (!namesAFile(certname)) return std::nullopt;
  const std::string name(certname);
  const Fd file{openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  const auto refused = [&](std::string_view why) {
    return fail(std::string(kNotServed) + shownPath(name) + " " + std::string(why));
  };
  if (file.fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) return refused("is a symbolic link");
    return refused("cannot be read: " + systemError(error));
  }
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return refused("cannot be read: " + systemError(errno));
  if (!S_ISREG(st.st_mode)) return refused("is not a regular file");
  if (st.st_uid != geteuid()) return refused("is owned by uid " + std::to_string(st.st_uid));
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > kMaxStoredBytes) return refused("is not a document varnokc printed");
  Stored stored{{}, st.st_mtim.tv_sec};
  if (!readAll(file.fd, size, stored.document)) return refused("cannot be read: " + systemError(errno));
  const std::string_view text = stored.document;
  // A document as printed: whole, its first key first, within what Puppet
  // Server reads.
  if (text.size() != size || !text.starts_with("classes:") || !text.ends_with('\n') ||
      codePoints(text) > kMaxDocumentCharacters) {
    return refused("is not a document varnokc printed");
  }
  return stored;
}

Result<void> Cache::forget(std::string_view certname) const {
  if (!namesAFile(certname)) return {};
  const std::string name(certname);
  if (unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return fail("the classification stored in VARNOK_CACHE stays: unlink " + shownPath(name) + ": " + systemError(errno));
}

std::string utcTime(std::time_t t) {
  struct tm parts {};
  std::array<char, 32> text{};
  if (gmtime_r(&t, &parts) == nullptr) return "at an unknown time";
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text.data(), n);
}
