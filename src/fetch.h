// The one HTTP exchange of a run, through libcurl; no libcurl type leaves it.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

// The body of the node's entry below `baseURL`: one GET with redirects
// followed (10 requests at most), the proxy chosen for each hop, TLS
// verified, the body decompressed, all within 10 seconds. Errors:
// "request URL: CAUSE" when no final answer came, "read response from URL:
// CAUSE" when its body was not read whole, and "request URL returned HTTP
// CODE: BODY" for a status outside 200 to 299; URL is the request URL with
// any password hidden.
[[nodiscard]] Result<std::string> fetch(std::string_view baseURL, std::string_view certname);
