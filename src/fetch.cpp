// The HTTP exchange. Redirects are followed here rather than by libcurl, so
// that each hop is parsed strictly and gets its own proxy choice, and one
// deadline covers every hop.
#include "fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "proxy.h"
#include "text.h"
#include "url.h"

namespace {

constexpr int kMaxRequests = 10;
// A power of two, so that doubling from a power of two lands on it exactly.
constexpr std::size_t kMaxBody = std::size_t{64} << 20;
constexpr std::size_t kFirstBodyCapacity = std::size_t{16} << 10;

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
  // The latest header block's Content-Encoding other than identity, or its
  // Transfer-Encoding other than chunked, cut to what a message shows of it,
  // and which of the two named it.
  std::string encoding;
  std::string_view encodingHeader;
  bool unrequested = false;  // a 2xx final answer came encoded: refused at its header
  // libcurl checks its clock only between bursts: the body callback keeps
  // the limit as well.
  std::chrono::steady_clock::time_point deadline;
  bool late = false;
  bool tooLarge = false;
  bool outOfMemory = false;
};

extern "C" size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (std::chrono::steady_clock::now() >= ex->deadline) {
    ex->late = true;
    return 0;
  }
  std::string& body = ex->body;
  if (n > kMaxBody - body.size()) {
    ex->tooLarge = true;
    return 0;  // aborts the transfer
  }
  if (n > body.capacity() - body.size()) {
    // Powers of two up to the cap: the string's own doubling would reserve
    // twice the cap on the last step. The first time, room for the length
    // the server announced, if any: no copies as the body grows.
    std::size_t want = std::bit_ceil(std::max({body.size() + n, body.capacity() * 2, kFirstBodyCapacity}));
    curl_off_t announced = -1;
    if (body.empty() && curl_easy_getinfo(ex->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      const auto length = static_cast<std::uint64_t>(announced);
      want = std::max(want, static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxBody)));
    }
    try {
      body.reserve(std::min(want, kMaxBody));
    } catch (const std::bad_alloc&) {
      ex->outOfMemory = true;
      return 0;
    }
  }
  body.append(data, n);
  return n;
}

// The value of `line` when it is the header `name` (lower case, with its
// colon), trimmed.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || !equalsNoCase(line.substr(0, name.size()), name)) return std::nullopt;
  return trim(line.substr(name.size()));
}

// True when `codings` (a header's comma-separated list) names one that
// changes the bytes: anything but `allowed` and identity.
bool namesACoding(std::string_view codings, std::string_view allowed) {
  while (!codings.empty()) {
    const std::size_t comma = std::min(codings.find(','), codings.size());
    const std::string_view coding = trim(codings.substr(0, comma));
    if (!coding.empty() && !equalsNoCase(coding, "identity") && !equalsNoCase(coding, allowed)) return true;
    codings.remove_prefix(std::min(comma + 1, codings.size()));
  }
  return false;
}

extern "C" size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex->location = false;
    ex->encoding.clear();
  } else if (line.size() > 9 && equalsNoCase(line.substr(0, 9), "location:") && !trim(line.substr(9)).empty()) {
    ex->location = true;
  } else if (!ex->headersDone && ex->encoding.empty()) {
    // libcurl would decode either coding unasked, and its decoders take a
    // stream that stops short for a whole one. Only chunks are framing.
    if (const auto value = headerValue(line, "content-encoding:"); value && namesACoding(*value, "identity")) {
      ex->encodingHeader = "Content-Encoding";
      ex->encoding = value->substr(0, kMaxQuoted + 1);
    } else if (const auto codings = headerValue(line, "transfer-encoding:");
               codings && namesACoding(*codings, "chunked")) {
      ex->encodingHeader = "Transfer-Encoding";
      ex->encoding = codings->substr(0, kMaxQuoted + 1);
    }
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    // Nothing asked for an encoding, and nothing decodes one: whatever the
    // body holds is not the entry, so it is not read.
    if (!ex->headersDone && status >= 200 && status <= 299 && !ex->encoding.empty()) {
      ex->unrequested = true;
      return 0;  // aborts the transfer
    }
    if (status >= 200) ex->headersDone = true;
  }
  return n;
}

std::string curlText(CURLcode code, const std::array<char, CURL_ERROR_SIZE>& buffer) {
  if (buffer[0] != '\0') return std::string(buffer.data());
  return curl_easy_strerror(code);
}

// The client's errors that mean the server was not reached, or stopped
// answering: a stored classification may stand in for these alone. A
// certificate that fails verification is an answer from something that
// could not prove it is the server, not an outage.
bool isUnreached(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

// What a final status outside 200 to 299 says of the node: a failing
// server, or a proxy in front of it, says nothing, nor does one that says
// "later" (408, 429).
Failure ofStatus(long status) {
  if (status == 404) return Failure::notFound;
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return Failure::noAnswer;
  return Failure::answered;
}

bool isFollowed(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* getEnv(const char* name) { return std::getenv(name); }

// Sets options until libcurl refuses one; `code` keeps that refusal. An
// option that an older libcurl lacks must end the run, not drop a rule.
struct Options {
  CURL* handle;
  CURLcode code = CURLE_OK;
  template <class T>
  Options& set(CURLoption option, T value) {
    if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    return *this;
  }
};

// Setting both options on every request keeps libcurl from reading the
// environment itself. The proxy joins `secrets`, since libcurl's texts may
// quote it.
CURLcode setProxy(CURL* h, std::string_view scheme, std::string_view host, std::vector<std::string>& secrets) {
  ProxyChoice choice = chooseProxy(scheme, host, getEnv);
  const CURLcode code = Options{h}
                            .set(CURLOPT_PROXY, choice.proxy.c_str())
                            .set(CURLOPT_NOPROXY, choice.noProxy.c_str())
                            .code;
  if (!choice.proxy.empty()) secrets.push_back(std::move(choice.proxy));
  return code;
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

// False for a base URL under which every node would get the same answer or
// a host taken from the node path: a query or fragment would swallow the
// path, and "http://" would read "cblr" as its host. Nor may it hold white
// space or a control character, as a careless edit leaves them (a final
// carriage return), which libcurl would send or quote. libcurl's parser
// judges the host; other faults are left to the request's own parse and its
// words.
bool isUsableBase(std::string_view baseURL) {
  if (baseURL.find_first_of("?#") != std::string_view::npos || holdsSpaceOrControl(baseURL)) return false;
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.remove_suffix(1);
  const UrlHandle u(curl_url());
  if (!u) return true;
  const std::string withSlash = std::string(baseURL) + "/";
  return curl_url_set(u.get(), CURLUPART_URL, withSlash.c_str(), CURLU_PATH_AS_IS) != CURLUE_NO_HOST;
}

}  // namespace

std::expected<std::string, FetchError> fetch(std::string_view baseURL, std::string_view certname,
                                              std::chrono::seconds timeLimit) {
  const std::string requestURL = nodeURL(baseURL, certname);
  // Messages show the URL and libcurl's words escaped and cut: either may
  // quote what VARNOK_URL or a proxy variable holds.
  const std::string shown = showText(redactPassword(requestURL));
  std::vector<std::string> secrets{requestURL};
  const auto failed = [](std::string message, Failure failure) {
    return std::unexpected(FetchError{Error{std::move(message)}, failure});
  };
  const auto requestFailed = [&](const std::string& cause, Failure failure = Failure::refused) {
    return failed("request " + shown + ": " + showText(hidePasswords(cause, secrets)), failure);
  };
  const auto readFailed = [&](const std::string& cause, Failure failure) {
    return failed("read response from " + shown + ": " + showText(hidePasswords(cause, secrets)), failure);
  };
  if (!isUsableBase(baseURL)) return requestFailed("VARNOK_URL must be a scheme, a host and an optional path");

  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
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
  ex.encoding.reserve(kMaxQuoted + 1);  // the header callback must not allocate
  Options options{h};
  options.set(CURLOPT_ERRORBUFFER, errorText.data())
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_HTTPGET, 1L)
      .set(CURLOPT_FOLLOWLOCATION, 0L)  // followed below, to pick each hop's proxy
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_WRITEFUNCTION, onBody)
      .set(CURLOPT_WRITEDATA, &ex)
      .set(CURLOPT_HEADERFUNCTION, onHeader)
      .set(CURLOPT_HEADERDATA, &ex);
  // As OpenSSL and Go read them: each replaces only its own default, the
  // file or the directory, so setting one still trusts the other default.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    options.set(CURLOPT_CAINFO, file).set(CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    options.set(CURLOPT_CAPATH, dir).set(CURLOPT_PROXY_CAPATH, dir);
  }
  if (options.code != CURLE_OK) return requestFailed(curlText(options.code, errorText));

  std::string url = requestURL;
  bool overTLS = false;  // a request of this exchange went over https
  for (int request = 1;; ++request) {
    std::string scheme;
    std::string host;
    auto parsed = parseURL(url, scheme, host);
    // A Location that does not parse came from the server.
    if (!parsed) return requestFailed(parsed.error().message, request == 1 ? Failure::refused : Failure::answered);
    // The classes come from the server the operator trusts, unchanged on the
    // way: once https, a plain hop would let anyone on its path choose them.
    if (overTLS && scheme == "http") {
      return failed("request " + shown + ": redirect from https to http refused: " + showText(redactPassword(url)),
                    Failure::refused);
    }
    overTLS = overTLS || scheme == "https";
    target = std::move(*parsed);
    errorText[0] = '\0';
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Zero would mean no limit at all.
    const long timeout = static_cast<long>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
    CURLcode set = Options{h}.set(CURLOPT_CURLU, target.get()).set(CURLOPT_TIMEOUT_MS, timeout).code;
    if (set == CURLE_OK) set = setProxy(h, scheme, host, secrets);
    if (set != CURLE_OK) return requestFailed(curlText(set, errorText));
    ex.body.clear();
    ex.headersDone = false;
    ex.location = false;
    ex.encoding.clear();
    ex.unrequested = false;

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    const bool redirect = isFollowed(status) && next != nullptr;
    if (ex.unrequested) {
      return failed("read response from " + shown + ": unrequested " + std::string(ex.encodingHeader) + " " +
                        quoteText(ex.encoding),
                    Failure::answered);
    }
    if (rc != CURLE_OK) {
      std::string cause;
      Failure failure = Failure::noAnswer;
      if (ex.late) {
        cause = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
      } else if (ex.tooLarge) {
        cause = "response body larger than 64 MiB";
        failure = Failure::answered;
      } else if (ex.outOfMemory) {
        cause = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
        failure = Failure::refused;
      } else {
        cause = curlText(rc, errorText);
        failure = isUnreached(rc) ? Failure::noAnswer : Failure::refused;
      }
      // libcurl names no redirect URL once the transfer failed; the header
      // tells whether this answer was only a step on the way. A body over
      // the cap was being read, whatever answer it belongs to.
      const bool finalAnswer = ex.headersDone && !(isFollowed(status) && ex.location);
      // A failed status said what it had to say before its body broke.
      if (finalAnswer && failure == Failure::noAnswer && (status < 200 || status > 299)) failure = ofStatus(status);
      if (ex.tooLarge || finalAnswer) return readFailed(cause, failure);
      return requestFailed(cause, failure);
    }
    // libcurl takes a connection closed inside the header block for a
    // complete answer; it is none.
    if (!ex.headersDone) return requestFailed(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY), Failure::noAnswer);
    if (redirect) {
      if (request == kMaxRequests) {
        return requestFailed(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS), Failure::answered);
      }
      url = next;
      continue;
    }
    if (status >= 200 && status <= 299) {
      // With no length to meet, a cut at a clean end of chunks or of the
      // connection looks whole; the server's writer ends every answer with
      // a line feed, so one that ends inside a line was cut.
      curl_off_t length = -1;
      curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length < 0 && !ex.body.empty() && ex.body.back() != '\n') {
        return readFailed("the answer ends inside a line (cut off?)", Failure::noAnswer);
      }
      return std::move(ex.body);
    }
    return failed("request " + shown + " returned HTTP " + std::to_string(status) + ": " + quoteText(trim(ex.body)),
                  ofStatus(status));
  }
}
