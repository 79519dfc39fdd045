// The program's entry: reads the command line and VARNOK_URL, fetches the
// node's entry from the classification server over HTTP (libcurl, here and
// nowhere else), and prints the ENC document that the reader and the writer
// make of it. Every failure ends as one line on standard error and status 1.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "parse.h"
#include "render.h"
#include "text.h"

namespace {

constexpr std::string_view kVersion = "0.2.0";
constexpr std::string_view kDefaultBaseURL = "http://cobbler.cobbler.svc.cluster.local";
constexpr std::string_view kNodePath = "/cblr/svc/op/puppet/hostname/";
constexpr std::chrono::milliseconds kTimeLimit{10'000};
constexpr int kMaxRequests = 10;
// The most that a Content-Length header alone makes the body reserve: the
// header may lie, and a real body past this still grows as it arrives.
constexpr curl_off_t kMaxReserve = curl_off_t{512} << 20;

// `s` as one percent-encoded path segment: only unreserved bytes stay.
std::string escapeSegment(std::string_view s) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b < 0x80 && std::isalnum(b) != 0) || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    }
  }
  return out;
}

// `url` with the password of its user part replaced by "***": the messages
// that show a URL end up in the Puppet server's log. It errs towards hiding
// too much, since it also serves URLs that libcurl will refuse or reads
// loosely (one or three slashes after the scheme, a "/" in the password).
// The node path and the escaped name hold no "@", so the last one in the
// URL ends the user part.
std::string redactPassword(std::string_view url) {
  const auto at = url.rfind('@');
  if (at == std::string_view::npos) {
    return std::string(url);
  }
  std::size_t start = 0;
  if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0])) != 0) {
    std::size_t i = 1;
    while (i < at && (std::isalnum(static_cast<unsigned char>(url[i])) != 0 || url[i] == '+' || url[i] == '-' ||
                      url[i] == '.')) {
      ++i;
    }
    if (i + 1 < at && url[i] == ':' && (url[i + 1] == '/' || url[i + 1] == '\\')) {
      start = i + 1;
    }
  }
  while (start < at && (url[start] == '/' || url[start] == '\\')) {
    ++start;
  }
  const auto colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) {
    return std::string(url);
  }
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out += url.substr(at);
  return out;
}

// The first of the named variables that is set and not empty, or "".
std::string envFirst(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// localhost, 127.0.0.0/8 (in any form the resolver accepts), ::1 and
// ::ffff:127.0.0.0/104.
bool isLoopback(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (equalsNoCase(host, "localhost") || equalsNoCase(host, "localhost.")) {
    return true;
  }
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4) != 0) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) {
      return true;
    }
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

struct CurlGlobal {
  CURLcode code = curl_global_init(CURL_GLOBAL_SSL);
  CurlGlobal() = default;
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  ~CurlGlobal() {
    if (code == CURLE_OK) {
      curl_global_cleanup();
    }
  }
};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlFree>;

// What the callbacks learn about the answer to one request.
struct Exchange {
  CURL* handle = nullptr;
  std::string body;
  bool headersDone = false;  // a final (non-1xx) header block has ended
  bool location = false;     // the latest header block names a Location
  bool sized = false;        // the body has been reserved for this answer
  // libcurl checks its clock only between bursts, and a compressed burst can
  // inflate for many seconds: the body callback keeps the limit as well.
  std::chrono::steady_clock::time_point deadline;
  bool late = false;
};

extern "C" size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (std::chrono::steady_clock::now() >= ex->deadline) {
    ex->late = true;
    return 0;
  }
  if (!ex->sized) {
    ex->sized = true;
    // Room for the announced length at once, instead of regrowing by doubling
    // (which copies the body and holds it twice for a moment).
    curl_off_t length = -1;
    if (curl_easy_getinfo(ex->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      try {
        ex->body.reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
      } catch (const std::bad_alloc&) {
        // Only a reservation: the body may still fit as it arrives.
      }
    }
  }
  try {
    ex->body.append(data, n);
  } catch (const std::bad_alloc&) {
    return 0;  // aborts the transfer with a write error
  }
  return n;
}

extern "C" size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex->location = false;
  } else if (line.size() > 9 && equalsNoCase(line.substr(0, 9), "location:") && !trim(line.substr(9)).empty()) {
    ex->location = true;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      ex->headersDone = true;
    }
  }
  return n;
}

std::string curlText(CURLcode code, const std::array<char, CURL_ERROR_SIZE>& buffer) {
  if (buffer[0] != '\0') {
    return std::string(buffer.data());
  }
  return curl_easy_strerror(code);
}

bool isFollowed(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Chooses the proxy for one request as the usual variables say: upper case
// before lower, NO_PROXY exempts hosts, loopback is never proxied and
// nothing else (ALL_PROXY included) is consulted. Setting both options on
// every request keeps libcurl from reading the environment itself.
void setProxy(CURL* h, std::string_view scheme, const std::string& host) {
  std::string proxy;
  if (!isLoopback(host)) {
    proxy = equalsNoCase(scheme, "https") ? envFirst("HTTPS_PROXY", "https_proxy") : envFirst("HTTP_PROXY", "http_proxy");
  }
  const std::string noProxy = envFirst("NO_PROXY", "no_proxy");
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
}

// Parses `url` strictly: no guessed scheme, dot segments kept.
Result<UrlHandle> parseURL(const std::string& url, std::string& scheme, std::string& host) {
  UrlHandle u(curl_url());
  if (!u) {
    return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = CurlString(part).get();
  }
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = CurlString(part).get();
  }
  return u;
}

// The body of the node's entry at `baseURL`, or the error that stopped it.
Result<std::string> fetch(std::string_view baseURL, std::string_view certname) {
  while (!baseURL.empty() && baseURL.back() == '/') {
    baseURL.remove_suffix(1);
  }
  std::string requestURL(baseURL);
  requestURL += kNodePath;
  requestURL += escapeSegment(certname);
  const std::string shown = redactPassword(requestURL);
  const auto requestFailed = [&](std::string cause) {
    return std::unexpected(wrap("request " + shown + ": ", Error{std::move(cause), nullptr}));
  };

  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  const CurlGlobal global;
  UrlHandle target;  // outlives the easy handle that points to it
  if (global.code != CURLE_OK) {
    return requestFailed(curl_easy_strerror(global.code));
  }
  const EasyHandle easy(curl_easy_init());
  if (!easy) {
    return requestFailed(curl_easy_strerror(CURLE_FAILED_INIT));
  }
  CURL* h = easy.get();
  std::array<char, CURL_ERROR_SIZE> errorText{};
  Exchange ex;
  ex.handle = h;
  ex.deadline = deadline;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText.data());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, to pick each hop's proxy
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Honour the OpenSSL variables as other clients built on it do.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(h, CURLOPT_CAINFO, file);
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(h, CURLOPT_CAPATH, dir);
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, dir);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);

  std::string url = requestURL;
  for (int request = 1;; ++request) {
    std::string scheme;
    std::string host;
    auto parsed = parseURL(url, scheme, host);
    if (!parsed) {
      return requestFailed(parsed.error().message);
    }
    target = std::move(*parsed);
    curl_easy_setopt(h, CURLOPT_CURLU, target.get());
    setProxy(h, scheme, host);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Zero would mean no limit at all.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)));
    errorText[0] = '\0';
    ex.body.clear();
    ex.headersDone = false;
    ex.location = false;
    ex.sized = false;

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    const bool redirect = isFollowed(status) && next != nullptr;
    if (rc != CURLE_OK) {
      std::string cause = ex.late ? curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) : curlText(rc, errorText);
      // libcurl names no redirect URL once the transfer failed; the header
      // tells whether this answer was only a step on the way.
      if (ex.headersDone && !(isFollowed(status) && ex.location)) {
        return std::unexpected(wrap("read response from " + shown + ": ", Error{std::move(cause), nullptr}));
      }
      return requestFailed(std::move(cause));
    }
    // libcurl takes a connection closed inside the header block for a
    // complete answer; it is none.
    if (!ex.headersDone) {
      return requestFailed(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY));
    }
    if (redirect) {
      if (request == kMaxRequests) {
        return requestFailed(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      }
      url = next;
      continue;
    }
    if (status >= 200 && status <= 299) {
      return std::move(ex.body);
    }
    return fail("request " + shown + " returned HTTP " + std::to_string(status) + ": " + std::string(trim(ex.body)));
  }
}

// Writes all of `data` to `fd`, resuming after partial writes.
Result<void> writeAll(int fd, std::string_view name, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::string reason = std::strerror(errno);
      if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      }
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
    return fail("usage: " + std::string(program) + " <certname>");
  }
  const std::string_view arg = args[1];
  if (arg == "-v" || arg == "--version") {
    return writeAll(out, "/dev/stdout", "varnokc " + std::string(kVersion) + "\n");
  }
  std::string_view baseURL = kDefaultBaseURL;
  if (const char* env = std::getenv("VARNOK_URL"); env != nullptr && *env != '\0') {
    baseURL = env;
  }
  auto body = fetch(baseURL, arg);
  if (!body) {
    return std::unexpected(std::move(body.error()));
  }
  auto node = parseCobbler(*body);
  if (!node) {
    return std::unexpected(wrap("parse ENC for " + quoteText(arg) + ": ", std::move(node.error())));
  }
  // The node views the body, which therefore lives until the document is written.
  const std::string document = renderENC(*node);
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
