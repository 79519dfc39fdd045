// The writer, fed by the reader or by nodes built straight from the input:
// the document starts with the classes section and ends with a line feed,
// and every scalar is its text, plain or single-quoted with quotes doubled.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "parse.h"
#include "render.h"
#include "scalar.h"
#include "text.h"

namespace {

void checkScalar(std::string_view s) {
  const std::string out = scalar(s);
  if (looksNumeric(s) || s.empty() || trim(s).size() != s.size() ||
      s.find_first_of("\t\n") != std::string_view::npos) {
    check(needsQuote(s), "numbers, empty texts, edge white space, tabs and line feeds are quoted");
  }
  if (!needsQuote(s)) {
    check(out == s, "a plain scalar is the text itself");
    return;
  }
  check(out.size() >= 2 && out.front() == '\'' && out.back() == '\'', "a quoted scalar is in single quotes");
  std::string inner;
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    if (out[i] == '\'') {
      check(i + 2 < out.size() && out[i + 1] == '\'', "single quotes inside are doubled");
      ++i;
    }
    inner += out[i];
  }
  check(inner == s, "a quoted scalar holds the text");
}

void checkDocument(const cobblerNode& node) {
  const std::string doc = renderENC(node);
  check(doc.starts_with("classes:"), "the document starts with the classes section");
  check(doc.ends_with('\n'), "the document ends with a line feed");
  check(doc.find("\nparameters:\n") != std::string::npos, "the document has a parameters section");
  check(doc.find("\n  enc_role:") != std::string::npos, "enc_role is always written");
  for (const auto& c : node.classes) checkScalar(c);
  checkScalar(node.environment);
  for (const auto& [k, v] : node.parameters) {
    checkScalar(k);
    checkScalar(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    const auto node = parseCobbler(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (node) checkDocument(*node);
    return 0;
  }
  FuzzedDataProvider in(data + 1, size - 1);
  // Parameters in byte order as the reader delivers them.
  cobblerNode node;
  for (auto n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    node.classes.push_back(in.ConsumeRandomLengthString(64));
  }
  node.hasEnvironment = in.ConsumeBool();
  if (node.hasEnvironment) node.environment = in.ConsumeRandomLengthString(64);
  std::map<std::string, std::string> parameters;
  for (auto n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    auto key = in.ConsumeRandomLengthString(32);
    parameters[key] = in.ConsumeRandomLengthString(64);
  }
  for (const auto& [k, v] : parameters) node.parameters.push_back({k, v});
  checkDocument(node);
  return 0;
}
