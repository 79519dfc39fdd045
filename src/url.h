// The request URL: the base URL from VARNOK_URL joined with the node path and
// the certificate name, and the form in which messages may show a URL.
#pragma once

#include <string>
#include <string_view>

// `s` as one percent-encoded path segment: every byte but ASCII letters,
// digits and "-._~" as %XX, so a name can add no path level, query or
// fragment.
[[nodiscard]] std::string escapeSegment(std::string_view s);

// `baseURL` without its trailing slashes, then the node path and the escaped
// certificate name.
[[nodiscard]] std::string nodeURL(std::string_view baseURL, std::string_view certname);

// `url` with the password of its user part replaced by "***": messages that
// show a URL end up in the Puppet server's log.
[[nodiscard]] std::string redactPassword(std::string_view url);
