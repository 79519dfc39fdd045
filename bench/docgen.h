// Classification documents of a chosen size for the benchmarks: the shapes a
// server sends (block and quoted class items, parameters of every value kind
// the reader takes), valid YAML too.
#pragma once

#include <cstddef>
#include <string>

// Parameter names in byte order, as servers that dump sorted mappings send
// them, or shuffled, as templates and scripts may write them.
enum class NameOrder { sorted, shuffled };

// A document of at least `bytes` bytes (a few lines more at most), with about
// one class line for every eight parameter lines; the same size and order
// give the same bytes, and both orders the same lines.
[[nodiscard]] std::string generateDocument(std::size_t bytes, NameOrder order = NameOrder::sorted);
