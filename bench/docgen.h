// Classification documents of a chosen size for the benchmarks: the shapes a
// server sends (block and quoted class items, parameters of every value kind
// the reader takes), valid YAML too.
#pragma once

#include <cstddef>
#include <string>

// A document of at least `bytes` bytes (a few lines more at most), with about
// one class line for every eight parameter lines; the same size gives the
// same bytes. Parameter names come in byte order, as servers that dump
// sorted mappings send them.
[[nodiscard]] std::string generateDocument(std::size_t bytes);
