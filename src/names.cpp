// The order of a node's parameter names, one rule for both readings:
// ascending bytes, each name once, the last entry of a name kept.
#include "names.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// How many first bytes all the entries' names share.
std::size_t sharedPrefix(const std::vector<Parameter>& entries) {
  const std::string_view first = entries.front().name;
  std::size_t shared = first.size();
  for (const Parameter& p : entries) {
    const std::string_view name = p.name.substr(0, shared);
    shared = static_cast<std::size_t>(std::ranges::mismatch(name, first).in1 - name.begin());
  }
  return shared;
}

// Eight bytes of `name` from `from` on as a big-endian number. A name that
// ends sooner pads with zeros, below any byte that a longer name goes on
// with, so that a smaller number is a smaller name.
std::uint64_t nameBits(std::string_view name, std::size_t from) {
  std::uint64_t bits = 0;
  for (std::size_t k = from; k < from + 8; ++k) {
    bits = bits << 8 | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0U);
  }
  return bits;
}

}  // namespace

void orderNames(std::vector<Parameter>& entries) {
  const auto notBefore = [](const Parameter& a, const Parameter& b) { return a.name >= b.name; };
  if (std::ranges::adjacent_find(entries, notBefore) == entries.end()) return;
  // Sorted through 8-byte keys: the entry's place in the low bits, above it
  // as many bits of its name as fit, from where the names first differ. The
  // names themselves, scattered in memory, are read only where those tie.
  const std::size_t shared = sharedPrefix(entries);
  const std::uint64_t index = (std::uint64_t{1} << std::bit_width(entries.size() - 1)) - 1;
  std::vector<std::uint64_t> order(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order[i] = (nameBits(entries[i].name, shared) & ~index) | i;
  std::ranges::sort(order, [&entries, index](std::uint64_t a, std::uint64_t b) {
    if ((a ^ b) <= index) {  // the same name bits
      const int byName = entries[a & index].name.compare(entries[b & index].name);
      if (byName != 0) return byName < 0;
    }
    return a < b;
  });
  // Place j takes the entry at order[j], moved along the permutation's
  // cycles: a sorted copy would double the entries' memory. A done place
  // points to itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if ((order[start] & index) == start) continue;
    const Parameter held = entries[start];
    std::size_t j = start;
    while ((order[j] & index) != start) {
      const std::size_t from = order[j] & index;
      entries[j] = entries[from];
      order[j] = j;
      j = from;
    }
    entries[j] = held;
    order[j] = j;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}
