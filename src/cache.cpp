// The stored classifications. The directory is reached one opened directory
// at a time, each judged by what was opened, and every file is opened
// relative to it, so nothing can be swapped in between the check and the
// use; a certname is a file's name only when it can name nothing but a
// visible file of that directory.
#include "cache.h"

#include <dirent.h>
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
constexpr std::string_view kTemporaryPrefix = ".tmp-";
// A temporary file is made after its run's exchange and lives only while
// one document is written and flushed: one untouched for an hour belongs to
// a run that died.
constexpr std::time_t kLeftoverAge = 3600;
// A store reads no more of a directory of many nodes than this, looking
// for them.
constexpr int kMostEntriesScanned = 65536;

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
  void reset(int owned) {
    if (fd >= 0) ::close(fd);
    fd = owned;
  }
  int release() { return std::exchange(fd, -1); }
};

// "(mode 0770)", the special bits leading: "(mode 1777)".
std::string modeText(mode_t mode) {
  const unsigned bits = mode & 07777U;
  std::string text = "(mode ";
  for (const unsigned shift : {9U, 6U, 3U, 0U}) text += static_cast<char>('0' + ((bits >> shift) & 7U));
  return text + ")";
}

// Why a stored file is not this user's alone, or "".
std::string notOurs(const struct stat& st) {
  if (st.st_uid != geteuid()) return "is owned by uid " + std::to_string(st.st_uid);
  if ((st.st_mode & 077U) != 0) return "may be read or written by group or others " + modeText(st.st_mode);
  // None at all is a file another run has just replaced, whole as ever.
  if (st.st_nlink > 1) return "has " + std::to_string(st.st_nlink) + " links";
  return {};
}

// Why `st`, a directory opened on the way down, is unsafe: one that others
// may write could have the rest of the path swapped, unless sticky.
std::string unsafeAbove(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    return "is owned by uid " + std::to_string(st.st_uid) + ", neither root nor uid " + std::to_string(geteuid()) +
           ", whom varnokc runs as";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return "may be written by group or others and is not sticky " + modeText(st.st_mode);
  }
  return {};
}

// Why the cache directory itself is not the program's alone. Sticky or not,
// others who may write it may put files there.
std::string unsafeCache(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (st.st_uid != geteuid()) {
    return "is owned by uid " + std::to_string(st.st_uid) + ", not by uid " + std::to_string(geteuid()) +
           ", whom varnokc runs as";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by group or others " + modeText(st.st_mode);
  return {};
}

// Why `name` in `parent` could not be opened as a directory.
std::string unopened(int parent, const char* name, int error) {
  if (error == ENOENT) return "does not exist";
  // Linux says ENOTDIR, not ELOOP, of a link that O_DIRECTORY and
  // O_NOFOLLOW meet.
  struct stat st {};
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (error == ENOTDIR) return "is not a directory";
  return "cannot be opened: " + systemError(error);
}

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
  std::string name(kTemporaryPrefix);
  for (const unsigned char b : random) appendHex(name, b, 2, false);
  return name;
}

// The open file holds `document` exactly, as a file that load serves.
bool holds(int fd, std::string_view document) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !notOurs(st).empty() ||
      static_cast<std::size_t>(st.st_size) != document.size()) {
    return false;
  }
  std::string text;
  return readAll(fd, document.size(), text) && text == document;
}

}  // namespace

Result<Cache> Cache::open(std::string_view path) {
  std::string_view directory = path;
  while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  if (!directory.starts_with('/') || directory.size() == 1) return fail("it is not a directory below the root");
  // Only search permission is needed on the way: O_PATH; the directory
  // itself is read and flushed.
  Fd dir{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
  std::string walked = "/";
  struct stat st {};
  if (dir.fd < 0 || fstat(dir.fd, &st) != 0) return fail("\"/\" cannot be opened: " + systemError(errno));
  if (std::string why = unsafeAbove(st); !why.empty()) return fail("\"/\" " + why);
  std::size_t at = 1;
  while (true) {
    const std::size_t end = std::min(directory.find('/', at), directory.size());
    if (end == at) {  // "//"
      ++at;
      continue;
    }
    const std::string name(directory.substr(at, end - at));
    const bool last = end == directory.size();
    if (walked.size() > 1) walked += '/';
    walked += name;
    const std::string shown = last ? "it" : quoteText(walked);
    const int flags = (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int next = openat(dir.fd, name.c_str(), flags);
    if (next < 0) return fail(shown + " " + unopened(dir.fd, name.c_str(), errno));
    dir.reset(next);
    if (fstat(dir.fd, &st) != 0) return fail(shown + " cannot be opened: " + systemError(errno));
    if (std::string why = last ? unsafeCache(st) : unsafeAbove(st); !why.empty()) {
      std::string message = shown;
      message += ' ';
      return fail(message += why);
    }
    if (last) break;
    at = end + 1;
  }
  return Cache(dir.release(), std::string(directory));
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

void Cache::removeLeftovers() const {
  const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  const std::time_t now = std::time(nullptr);
  for (int n = 0; n < kMostEntriesScanned; ++n) {
    const dirent* entry = readdir(listing);  // NOLINT(concurrency-mt-unsafe): one thread, one stream
    if (entry == nullptr) break;
    if (!std::string_view(entry->d_name).starts_with(kTemporaryPrefix)) continue;
    struct stat st {};
    if (fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid() && now - st.st_mtim.tv_sec > kLeftoverAge) {
      (void)unlinkat(fd_, entry->d_name, 0);
    }
  }
  (void)closedir(listing);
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
    if (old.fd >= 0 && holds(old.fd, document)) {
      if (futimens(old.fd, nullptr) == 0) return {};
      return fail(std::string(kNotStored) + "set the time of " + shownPath(name) + ": " + systemError(errno));
    }
  }
  // The older document, if any, is one the server has replaced: a later
  // outage must not serve it.
  const auto failed = [&](std::string_view step, int error) {
    std::string message = std::string(kNotStored) + std::string(step) + " " + shownPath(name) + ": " + systemError(error);
    if (auto forgotten = forget(certname); !forgotten) message += "; " + forgotten.error().message;
    return fail(std::move(message));
  };
  removeLeftovers();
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
    // The umask may have taken the owner's bits too.
    if (fchmod(fd, 0600) != 0) return discard("set the mode of the file for", errno);
    if (!writeAll(fd, document)) return discard("write", errno);
    if (fsync(fd) != 0) return discard("flush", errno);
  }
  if (renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) return discard("rename onto", errno);
  // The rename is done; a flush that fails cannot take it back.
  (void)fsync(fd_);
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
  if (std::string why = notOurs(st); !why.empty()) return refused(why);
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
  if (unlinkat(fd_, name.c_str(), 0) == 0) {
    (void)fsync(fd_);  // as after a rename
    return {};
  }
  if (errno == ENOENT) return {};
  return fail("the classification stored in VARNOK_CACHE stays: unlink " + shownPath(name) + ": " + systemError(errno));
}

std::string utcTime(std::time_t t) {
  struct tm parts {};
  std::array<char, 32> text{};
  if (gmtime_r(&t, &parts) == nullptr) return "at an unknown time";
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text.data(), n);
}
