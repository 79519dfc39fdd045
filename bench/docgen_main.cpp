// Writes a benchmark document to standard output, for the whole-program
// benchmark's server: `docgen BYTES [shuffled]`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docgen.h"

// Turns the arguments into a byte count and an order, has generateDocument build the whole text in
// memory, then writes it out; bad usage and failed writes both exit with 1.
int main(int argc, char** argv) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long bytes = argc >= 2 ? std::strtoull(argv[1], &end, 10) : 0;
  const bool shuffled = argc == 3 && std::string_view(argv[2]) == "shuffled";
  // The argc test must stay first, since without an argument end is still null when *end is read.
  if (argc < 2 || argc > 3 || (argc == 3 && !shuffled) || end == argv[1] || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "usage: %s BYTES [shuffled]\n", argc > 0 ? argv[0] : "docgen");
    return 1;
  }
  const std::string doc = generateDocument(bytes, shuffled ? NameOrder::shuffled : NameOrder::sorted);
  if (std::fwrite(doc.data(), 1, doc.size(), stdout) != doc.size() || std::fflush(stdout) != 0) {
    std::perror("docgen: write");
    return 1;
  }
  return 0;
}
