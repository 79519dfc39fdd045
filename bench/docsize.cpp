// Prints how many bytes the document holds that varnokc builds, with the
// default reading, from the answer on standard input: also where the program
// then refuses it as longer than Puppet Server reads, since building it is
// what the memory table bounds.
//   docsize < ANSWER
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "parse.h"
#include "render.h"

int main() {
  std::string body;
  std::array<char, 1 << 16> chunk{};
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin)) body.append(chunk.data(), n);
  const auto node = parseCobbler(body);
  if (!node) {
    std::fprintf(stderr, "docsize: %s\n", node.error().message.c_str());
    return 1;
  }
  std::printf("%zu\n", renderENC(*node).size());
  return 0;
}
