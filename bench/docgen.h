// Classification documents of a chosen size for the benchmarks: the shapes a
// server sends (block and quoted class items, parameters of every value kind
// the reader takes), valid YAML too, so a YAML parser can read the same bytes.
#pragma once

#include <cstddef>
#include <string>

// A document of at least `bytes` bytes (a few lines more at most), with about
// one class line for every eight parameter lines; the same size gives the
// same bytes. Parameter names come in byte order, as servers that dump
// sorted mappings send them, unless `scrambled`: then the reader must sort.
[[nodiscard]] std::string generateDocument(std::size_t bytes, bool scrambled = false);

// The document of a typical node: a few classes, a dozen parameters.
[[nodiscard]] std::string typicalDocument();
