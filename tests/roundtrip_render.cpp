// Test helper for the round trip through Ruby's YAML reader: reads texts,
// each framed as a 4-byte little-endian length and its bytes, and answers
// each with three framed documents: the text as a class beside "base", the
// environment, a value and a list item; as a parameter key; and as the value
// of the document's last line, where a stray line break could add keys.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "render.h"
#include "scalar.h"

namespace {

void putFramed(std::string& out, const std::string& s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
  out += s;
}

}  // namespace

int main() {
  const std::string in{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::string out;
  std::size_t pos = 0;
  while (pos + 4 <= in.size()) {
    std::uint32_t n = 0;
    for (int b = 3; b >= 0; --b) n = (n << 8) | static_cast<unsigned char>(in[pos + static_cast<std::size_t>(b)]);
    pos += 4;
    if (n > in.size() - pos) return 1;
    const std::string text = in.substr(pos, n);
    pos += n;

    cobblerNode asValue;
    asValue.classes = {text, "base"};
    asValue.environment = text;
    asValue.hasEnvironment = true;
    asValue.parameters = {{"v", text}};
    putFramed(out, renderENC(asValue));

    cobblerNode asKey;
    asKey.parameters = {{text, "x"}};
    putFramed(out, renderENC(asKey));

    cobblerNode asLast;
    asLast.classes = {"base"};
    asLast.parameters = {{"zz", text}};
    putFramed(out, renderENC(asLast));
  }
  if (pos != in.size()) return 1;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
