// URL texts: joining, escaping and hiding passwords. Pure functions, so they
// are tested as tables without a server.
#include "url.h"

#include "text.h"

namespace {

constexpr std::string_view kNodePath = "/cblr/svc/op/puppet/hostname/";

bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z'); }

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

// It errs towards hiding too much, since it also serves URLs that libcurl
// will refuse or reads loosely (one or three slashes after the scheme, a "/"
// in the password). The node path and the escaped name hold no "@", so the
// last one in the URL ends the user part.
std::string redactPassword(std::string_view url) {
  const auto at = url.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::size_t start = 0;
  if (!url.empty() && asciiLower(url[0]) >= 'a' && asciiLower(url[0]) <= 'z') {
    std::size_t i = 1;
    while (i < at && (isAsciiAlnum(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) ++i;
    if (i + 1 < at && url[i] == ':' && (url[i + 1] == '/' || url[i + 1] == '\\')) start = i + 1;
  }
  while (start < at && (url[start] == '/' || url[start] == '\\')) ++start;
  const auto colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out += url.substr(at);
  return out;
}
