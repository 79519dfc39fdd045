// The HTTP exchange. Redirects are followed here rather than by libcurl, so
// that each hop is parsed strictly and gets its own proxy choice, and one
// deadline covers every hop.
#include "fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "proxy.h"
#include "text.h"
#include "url.h"

namespace {

constexpr std::chrono::milliseconds kTimeLimit{10'000};
constexpr int kMaxRequests = 10;

struct CurlGlobal {
  CURLcode code = curl_global_init(CURL_GLOBAL_SSL);
  CurlGlobal() = default;
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  ~CurlGlobal() {
    if (code == CURLE_OK) curl_global_cleanup();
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
    if (status >= 200) ex->headersDone = true;
  }
  return n;
}

std::string curlText(CURLcode code, const std::array<char, CURL_ERROR_SIZE>& buffer) {
  if (buffer[0] != '\0') return std::string(buffer.data());
  return curl_easy_strerror(code);
}

bool isFollowed(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* getEnv(const char* name) { return std::getenv(name); }

// Setting both options on every request keeps libcurl from reading the
// environment itself.
void setProxy(CURL* h, std::string_view scheme, std::string_view host) {
  const ProxyChoice choice = chooseProxy(scheme, host, getEnv);
  curl_easy_setopt(h, CURLOPT_PROXY, choice.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, choice.noProxy.c_str());
}

// Parses `url` strictly: no guessed scheme, dot segments kept.
Result<UrlHandle> parseURL(const std::string& url, std::string& scheme, std::string& host) {
  UrlHandle u(curl_url());
  if (!u) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = CurlString(part).get();
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) host = CurlString(part).get();
  return u;
}

}  // namespace

Result<std::string> fetch(std::string_view baseURL, std::string_view certname) {
  const std::string requestURL = nodeURL(baseURL, certname);
  const std::string shown = redactPassword(requestURL);
  const auto requestFailed = [&](const std::string& cause) { return fail("request " + shown + ": " + cause); };

  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  const CurlGlobal global;
  UrlHandle target;  // outlives the easy handle that points to it
  if (global.code != CURLE_OK) return requestFailed(curl_easy_strerror(global.code));
  const EasyHandle easy(curl_easy_init());
  if (!easy) return requestFailed(curl_easy_strerror(CURLE_FAILED_INIT));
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
    if (!parsed) return requestFailed(parsed.error().message);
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

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    const bool redirect = isFollowed(status) && next != nullptr;
    if (rc != CURLE_OK) {
      const std::string cause = ex.late ? curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) : curlText(rc, errorText);
      // libcurl names no redirect URL once the transfer failed; the header
      // tells whether this answer was only a step on the way.
      if (ex.headersDone && !(isFollowed(status) && ex.location)) {
        return fail("read response from " + shown + ": " + cause);
      }
      return requestFailed(cause);
    }
    // libcurl takes a connection closed inside the header block for a
    // complete answer; it is none.
    if (!ex.headersDone) return requestFailed(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY));
    if (redirect) {
      if (request == kMaxRequests) return requestFailed(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      url = next;
      continue;
    }
    if (status >= 200 && status <= 299) return std::move(ex.body);
    return fail("request " + shown + " returned HTTP " + std::to_string(status) + ": " + std::string(trim(ex.body)));
  }
}
