// The request URL: the base URL from VARNOK_URL joined with the node path and
// the certificate name, and the form in which messages may show a URL.
#pragma once

#include <span>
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
// show a URL end up in the Puppet server's log. Nothing else is hidden.
[[nodiscard]] std::string redactPassword(std::string_view url);

// `text` with every password of `urls` hidden: ":PASSWORD@" becomes ":***@"
// wherever it stands, and a quote cut off inside a password loses the rest,
// for texts in another's wording (libcurl's) that may quote a URL.
[[nodiscard]] std::string hidePasswords(std::string_view text, std::span<const std::string> urls);
