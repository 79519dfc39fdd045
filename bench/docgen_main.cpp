// Writes a benchmark document to standard output, for the whole-program
// benchmark's server: `docgen typical` or `docgen BYTES`.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s typical|BYTES\n", argc > 0 ? argv[0] : "docgen");
    return 1;
  }
  const std::string_view arg = argv[1];
  const std::string doc = arg == "typical" ? typicalDocument() : generateDocument(std::strtoull(argv[1], nullptr, 10));
  if (std::fwrite(doc.data(), 1, doc.size(), stdout) != doc.size() || std::fflush(stdout) != 0) {
    std::perror("docgen: write");
    return 1;
  }
  return 0;
}
