// Reading plus writing in memory (parseCobbler then renderENC) against
// libyaml merely parsing the same bytes to events, at sizes from a typical
// node to 100 MB. `--smoke` runs the smallest size once and fails on errors.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "docgen.h"
#include "parse.h"
#include "render.h"

namespace {

bool failed = false;

const std::string& document(std::size_t bytes, bool scrambled = false) {
  static std::map<std::pair<std::size_t, bool>, std::string> cache;
  const std::pair key(bytes, scrambled);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, generateDocument(bytes, scrambled)).first;
  return it->second;
}

void skip(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

// The node views `doc`, which the cache keeps for the whole run.
void readWriteDocument(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    auto node = parseCobbler(doc);
    if (!node) {
      std::fprintf(stderr, "parseCobbler: %s\n", node.error().message.c_str());
      skip(state, "parseCobbler failed");
      break;
    }
    std::string out = renderENC(*node);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void readWrite(benchmark::State& state) { readWriteDocument(state, document(static_cast<std::size_t>(state.range(0)))); }

// The same with parameter names out of order: the reader's sort at work.
void readWriteScrambled(benchmark::State& state) {
  readWriteDocument(state, document(static_cast<std::size_t>(state.range(0)), true));
}

// Parses to events and drops them: the least work a YAML library can do.
bool yamlEvents(const std::string& doc, std::size_t& events) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return false;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(doc.data()), doc.size());
  bool ok = true;
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) {
      std::fprintf(stderr, "libyaml: %s at line %zu\n", parser.problem ? parser.problem : "error",
                   parser.problem_mark.line + 1);
      ok = false;
      break;
    }
    ++events;
    const bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  yaml_parser_delete(&parser);
  return ok;
}

void libyaml(benchmark::State& state) {
  const std::string& doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t events = 0;
    if (!yamlEvents(doc, events)) {
      skip(state, "libyaml failed");
      break;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void sizes(benchmark::internal::Benchmark* b, bool smoke) {
  b->Unit(benchmark::kMillisecond);
  if (smoke) {
    b->Arg(1 << 10)->Iterations(1);
    return;
  }
  for (std::int64_t bytes : {std::int64_t{1} << 10, std::int64_t{100} << 10, std::int64_t{10} << 20,
                             std::int64_t{100} << 20})
    b->Arg(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const auto smokeFlag = [](const char* a) { return std::strcmp(a, "--smoke") == 0; };
  const bool smoke = std::erase_if(args, smokeFlag) > 0;
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  sizes(benchmark::RegisterBenchmark("readWrite", readWrite), smoke);
  sizes(benchmark::RegisterBenchmark("readWriteScrambled", readWriteScrambled), smoke);
  sizes(benchmark::RegisterBenchmark("libyaml", libyaml), smoke);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
