// Writes a benchmark document to standard output, for the whole-program
// benchmark's server: `docgen BYTES`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "docgen.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long bytes = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "usage: %s BYTES\n", argc > 0 ? argv[0] : "docgen");
    return 1;
  }
  const std::string doc = generateDocument(bytes);
  if (std::fwrite(doc.data(), 1, doc.size(), stdout) != doc.size() || std::fflush(stdout) != 0) {
    std::perror("docgen: write");
    return 1;
  }
  return 0;
}
