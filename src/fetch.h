// The one HTTP exchange of a run, through libcurl; no libcurl type leaves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

// How far a failed exchange got: whether the server said anything of the node.
enum class Failure : std::uint8_t {
  refused,   // the program's own rules or the client stopped it, before or between requests
  noAnswer,  // no connection, name lookup or TLS handshake, no answer in time, a body cut off, HTTP 408, 429, 500-599
  notFound,  // HTTP 404: the server does not know the node
  answered,  // any other answer that is not the node's entry
};

struct FetchError {
  Error error;
  Failure failure;
};

// The body of the node's entry below `baseURL`: one GET with redirects
// followed (10 requests at most), the proxy chosen for each hop, TLS
// verified, no encoding asked for nor decoded, the body at most 64 MiB, all
// within `timeLimit`.
// Errors: "request URL: CAUSE" when no final answer came (a base URL with a
// query, a fragment, white space or a control character, or no host is
// refused before any request, and a redirect to http once a request went
// over https before that request: "redirect from https to http refused:
// LOCATION"), "read response from URL: CAUSE" when a body
// was not read whole or was over the cap, when a 2xx body that came without
// a Content-Length ends inside a line ("the answer ends inside a line (cut
// off?)", taken for cut), or when a 2xx answer names a Content-Encoding
// other than identity or a Transfer-Encoding other than chunked
// ("unrequested Content-Encoding "VALUE"", or "unrequested
// Transfer-Encoding ...", VALUE quoted), and "request URL returned HTTP
// CODE: "BODY"" for a status outside 200 to 299, the body trimmed, quoted
// and cut after 1024 bytes. URL is the request URL; it and CAUSE are escaped
// and cut as showText does, and every password, the proxies' too, shows as
// "***".
//
// `failure` says how far a failed exchange got.
[[nodiscard]] std::expected<std::string, FetchError> fetch(std::string_view baseURL, std::string_view certname,
                                                           std::chrono::seconds timeLimit);
