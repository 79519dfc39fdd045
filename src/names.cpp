#include "names.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

void orderNames(std::vector<Parameter>& entries) {
  const auto notBefore = [](const Parameter& a, const Parameter& b) { return a.name >= b.name; };
  if (std::ranges::adjacent_find(entries, notBefore) == entries.end()) return;
  // By name, then by place, so that the last entry of a name comes last.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&entries](std::size_t a, std::size_t b) {
    const int byName = entries[a].name.compare(entries[b].name);
    return byName < 0 || (byName == 0 && a < b);
  });
  // Place j takes the entry at order[j], moved along the permutation's
  // cycles: a sorted copy would double the entries' memory. A done place
  // points to itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    const Parameter held = entries[start];
    std::size_t j = start;
    while (order[j] != start) {
      const std::size_t from = order[j];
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
