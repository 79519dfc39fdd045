// The writer, fed by the reader or by nodes built straight from the input:
// the document starts with the classes section and ends with a line feed,
// and every scalar reads back as its text through a decoder of its own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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

// The text a YAML 1.1 reader takes from one scalar as the writer writes it:
// plain, single-quoted or double-quoted on one line. Written here apart from
// the program's reader, so that the two cannot share a mistake. Nothing when
// the scalar is not in one of the forms it may take.
std::optional<std::string> readBack(std::string_view w) {
  if (w.empty()) return std::nullopt;
  if (w.front() == '\'') {
    if (w.size() < 2 || w.back() != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
      if (w[i] == '\'') {
        if (i + 2 >= w.size() || w[i + 1] != '\'') return std::nullopt;
        ++i;
      }
      out += w[i];
    }
    return out;
  }
  if (w.front() != '"') return std::string(w);
  if (w.size() < 2 || w.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < w.size();) {
    const char c = w[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 2 >= w.size()) return std::nullopt;
    const char e = w[i + 1];
    i += 2;
    std::size_t digits = 0;
    switch (e) {
      case '\\': out += '\\'; continue;
      case '"': out += '"'; continue;
      case 't': out += '\t'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 'N': out += "\xC2\x85"; continue;
      case 'L': out += "\xE2\x80\xA8"; continue;
      case 'P': out += "\xE2\x80\xA9"; continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      default: return std::nullopt;
    }
    if (i + digits + 1 > w.size()) return std::nullopt;
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const char h = w[i + k];
      if (h >= '0' && h <= '9') {
        cp = cp * 16 + static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'A' && h <= 'F') {
        cp = cp * 16 + static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return std::nullopt;  // the writer uses upper-case digits
      }
    }
    i += digits;
    if (!detail::appendUtf8(out, cp)) return std::nullopt;
  }
  return out;
}

// Characters YAML may not hold as they are, nor fold away: no written
// scalar may hold them raw.
bool holdsRawBreakOrControl(std::string_view w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto c = static_cast<unsigned char>(w[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    const auto n1 = i + 1 < w.size() ? static_cast<unsigned char>(w[i + 1]) : 0;
    const auto n2 = i + 2 < w.size() ? static_cast<unsigned char>(w[i + 2]) : 0;
    if (c == 0xC2 && n1 >= 0x80 && n1 <= 0x9F) return true;
    if (c == 0xE2 && n1 == 0x80 && (n2 == 0xA8 || n2 == 0xA9)) return true;
    if (c == 0xEF && n1 == 0xBF && (n2 == 0xBE || n2 == 0xBF)) return true;
  }
  return false;
}

void checkScalar(std::string_view s) {
  const std::string out = scalar(s);
  if (looksNumeric(s) || s.empty() || trim(s).size() != s.size() ||
      s.find_first_of("\t\n") != std::string_view::npos) {
    check(needsQuote(s), "numbers, empty texts, edge white space, tabs and line feeds are quoted");
    check(out.front() == '\'' || out.front() == '"', "a text that needs quoting is quoted");
  }
  check(!holdsRawBreakOrControl(out), "no line break or control stands raw in the document");
  if (out.front() != '"' && out.front() != '\'') check(out == s, "a plain scalar is the text itself");
  const auto back = readBack(out);
  check(back.has_value(), "the scalar is well formed");
  check(*back == s, "the scalar reads back as the text");
}

void checkDocument(const cobblerNode& node) {
  const std::string doc = renderENC(node);
  check(doc.starts_with("classes:"), "the document starts with the classes section");
  check(doc.ends_with('\n'), "the document ends with a line feed");
  check(doc.find("\nparameters:\n") != std::string::npos, "the document has a parameters section");
  check(doc.find("\n  enc_role:") != std::string::npos, "enc_role is always written");
  for (const auto& c : node.classes) checkScalar(c);
  checkScalar(node.environment);
  for (const auto& p : node.parameters) {
    checkScalar(p.name);
    checkScalar(p.value);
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
  // The node's texts, owned here; the node views them, parameters in byte
  // order as the reader delivers them.
  std::vector<std::string> classes;
  for (auto n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) classes.push_back(in.ConsumeRandomLengthString(64));
  cobblerNode node;
  node.classes.assign(classes.begin(), classes.end());
  node.hasEnvironment = in.ConsumeBool();
  std::string environment;
  if (node.hasEnvironment) environment = in.ConsumeRandomLengthString(64);
  node.environment = environment;
  std::map<std::string, std::string> parameters;
  for (auto n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    auto key = in.ConsumeRandomLengthString(32);
    parameters[key] = in.ConsumeRandomLengthString(64);
  }
  for (const auto& [k, v] : parameters) node.parameters.push_back({k, v});
  checkDocument(node);
  return 0;
}
