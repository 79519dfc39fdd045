// Builds benchmark documents by repeating a mix of line shapes taken from real
// nodes; names carry a running number so every parameter is a new map entry
// and the document grows the node instead of overwriting it.
#include "docgen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace {

// Parameter values by kind, in the proportions a node's data tends to have:
// mostly short words, some numbers, flags, URLs and lists, a rare key.
constexpr std::array<std::string_view, 16> kValues = {
    "production",
    "'ams1'",
    "8080",
    "true",
    "\"pool.ntp.org\"",
    "http://repo.example.net:8080/debian/",
    "[a, b, c]",
    "'two words'",
    "",
    "web",
    "'0755'",
    "admin@example.net",
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBq7Tz5dY3tCkq0o5bJ1mX2yK9Lw8H4eV6uR3sP0aQnF ops@bastion",
    "10.0.12.7",
    "\"Europe/Amsterdam\"",
    "{}",
};

void appendNumber(std::string& out, std::size_t n) {
  std::array<char, 24> buf{};
  const int len = std::snprintf(buf.data(), buf.size(), "%07zu", n);
  out.append(buf.data(), static_cast<std::size_t>(len));
}

void appendClass(std::string& out, std::size_t n) {
  // Bare and quoted items, as dumpers write them.
  out += (n % 3 == 0) ? "- 'role::app_" : "- profile::svc_";
  appendNumber(out, n);
  out += (n % 3 == 0) ? "'\n" : "\n";
}

void appendParameter(std::string& out, std::size_t n) {
  out += (n % 5 == 0) ? "  'param_" : "  param_";
  appendNumber(out, n);
  out += (n % 5 == 0) ? "':" : ":";
  const std::string_view value = kValues[n % kValues.size()];
  if (!value.empty()) {
    out += ' ';
    out += value;
  }
  out += '\n';
}

}  // namespace

std::string generateDocument(std::size_t bytes, NameOrder order) {
  std::string out;
  out.reserve(bytes + 256);
  out += "environment: production\n";
  // The two sections share the budget in the ratio of their line counts.
  const std::size_t classBytes = bytes / 9;
  out += "classes:\n";
  std::size_t n = 0;
  while (out.size() < classBytes) appendClass(out, n++);
  out += "parameters:\n";
  const std::size_t start = out.size();
  n = 0;
  while (out.size() < bytes) appendParameter(out, n++);
  if (order == NameOrder::sorted) return out;
  // The same lines, dealt anew: each value stays with its name.
  std::vector<std::string_view> lines;
  const std::string_view parameters = std::string_view(out).substr(start);
  for (std::size_t at = 0; at < parameters.size();) {
    const std::size_t end = parameters.find('\n', at) + 1;
    lines.push_back(parameters.substr(at, end - at));
    at = end;
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(21));
  std::string shuffled = out.substr(0, start);
  shuffled.reserve(out.size());
  for (const std::string_view line : lines) shuffled += line;
  return shuffled;
}
