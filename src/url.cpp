// URL texts: joining, escaping and hiding passwords. Pure functions, so they
// are tested as tables without a server.
#include "url.h"

#include <algorithm>
#include <optional>

#include "text.h"

namespace {

constexpr std::string_view kNodePath = "/cblr/svc/op/puppet/hostname/";

bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z'); }

struct Span {
  std::size_t begin;
  std::size_t end;
};

bool isAllDigits(std::string_view s) {
  for (const char c : s) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// Where the password of `url`'s user part lies, if it has one. It also serves
// URLs that libcurl will refuse or reads loosely: one or three slashes after
// the scheme, no scheme, a "/", "?" or "#" in the password.
std::optional<Span> findPassword(std::string_view url) {
  std::size_t start = 0;
  if (!url.empty() && asciiLower(url[0]) >= 'a' && asciiLower(url[0]) <= 'z') {
    std::size_t i = 1;
    while (i < url.size() && (isAsciiAlnum(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) ++i;
    if (i + 1 < url.size() && url[i] == ':' && (url[i + 1] == '/' || url[i + 1] == '\\')) start = i + 1;
  }
  while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  // A user name holds none of these; meeting one first means no password.
  const auto colon = url.find_first_of(":/\\?#@[]", start);
  if (colon == std::string_view::npos || url[colon] != ':') return std::nullopt;
  const auto authorityEnd = std::min(url.find_first_of("/\\?#", colon), url.size());
  const auto at = url.substr(0, authorityEnd).rfind('@');
  if (at != std::string_view::npos && at > colon) return Span{colon + 1, at};
  // No "@" before the path: a port, or a password holding a delimiter.
  if (isAllDigits(url.substr(colon + 1, authorityEnd - colon - 1))) return std::nullopt;
  const auto looseAt = url.find('@', authorityEnd);
  if (looseAt == std::string_view::npos) return std::nullopt;
  return Span{colon + 1, looseAt};
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string escapeSegment(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (const char c : s) {
    if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      appendHex(out, static_cast<unsigned char>(c), 2, true);
    }
  }
  return out;
}

std::string nodeURL(std::string_view baseURL, std::string_view certname) {
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.remove_suffix(1);
  std::string url(baseURL);
  url += kNodePath;
  url += escapeSegment(certname);
  return url;
}

std::string redactPassword(std::string_view url) {
  const auto span = findPassword(url);
  if (!span) return std::string(url);
  std::string out(url.substr(0, span->begin));
  out += "***";
  out += url.substr(span->end);
  return out;
}

std::string hidePasswords(std::string_view text, std::span<const std::string> urls) {
  std::string out(text);
  for (const auto& url : urls) {
    const auto span = findPassword(url);
    if (!span || span->begin == span->end) continue;
    const std::string_view password = std::string_view(url).substr(span->begin, span->end - span->begin);
    // Built by appending to one string: GCC 12 at -O3 takes the temporaries
    // of ":" + password + "@" for overlapping copies (-Wrestrict).
    std::string quoted(1, ':');
    quoted.append(password).push_back('@');
    replaceAll(out, quoted, ":***@");
    // libcurl cuts its texts at 255 bytes, possibly inside a quoted password.
    for (auto colon = out.find(':'); colon != std::string::npos; colon = out.find(':', colon + 1)) {
      const std::string_view tail = std::string_view(out).substr(colon + 1);
      if (!tail.empty() && tail.size() <= password.size() && password.starts_with(tail)) {
        out.replace(colon + 1, std::string::npos, "***");
        break;
      }
    }
  }
  return out;
}
