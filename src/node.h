// The node as read from the server's answer, shared by both readings and
// the writer: its classes, environment and parameters.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Texts that reading changed (escapes decoded, quotes undoubled, lines
// folded), kept where views into them stay valid as more are added.
using Texts = std::deque<std::string>;

// One value of the yaml reading, typed as YAML 1.1 types a plain scalar.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, Text, List, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;          // Text; for other scalars the text as written
  std::vector<Value> items;  // List: the items; Map: key, value, key, value, ...
};

struct Parameter {
  std::string_view name;
  std::string_view value;       // the text, unless `data` is set
  const Value* data = nullptr;  // the yaml reading's value, of any kind
};

// The node's texts view the body given to the reader, `decoded` or `data`:
// the body must outlive the node, and a node is moved, never copied.
struct cobblerNode {
  std::vector<std::string_view> classes;
  std::string_view environment;       // empty unless hasEnvironment
  bool hasEnvironment = false;        // an "environment" key was read, even if empty
  std::vector<Parameter> parameters;  // names unique, in ascending byte order
  Texts decoded;

  // The yaml reading only. With classes given as a mapping, each class's
  // parameters (a null or a mapping), in the order of `classes`.
  bool classMapping = false;
  std::vector<const Value*> classParameters;
  std::unique_ptr<const Value> data;  // the whole answer, which the above view

  cobblerNode() = default;
  // Texts, a deque, may allocate as it moves; the node is only returned,
  // never kept in a container that would copy it for want of a noexcept move.
  cobblerNode(cobblerNode&&) = default;  // NOLINT(performance-noexcept-move-constructor)
  cobblerNode& operator=(cobblerNode&&) = default;
  cobblerNode(const cobblerNode&) = delete;
  cobblerNode& operator=(const cobblerNode&) = delete;
  ~cobblerNode() = default;
};
