// The walk along a long chain of directories: one 4 x 4 GREY directory, then K directories without
// entries (6 bytes each) chained from the end of the file towards its start ("backwards") or from
// the first of them on ("forwards"). Stack_Size_F counts them all (K + 1 planes) by skipping, as
// Read_Stack and every size query do before reading. The fitted complexity is printed per order;
// the walk should grow linearly with K.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vq_image_io.h"

namespace {

void put16(std::string &b, uint16_t v) { b.append(reinterpret_cast<const char *>(&v), 2); }
void put32(std::string &b, uint32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); }

std::string chain_file(uint32_t k, bool backwards)
{
  std::string b = "II";
  put16(b, 42);
  put32(b, 8);
  const uint32_t entries = 9;
  const uint32_t pixels = 8 + 2 + 12 * entries + 4;
  const uint32_t first_empty = pixels + 16;
  put16(b, static_cast<uint16_t>(entries));
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(b, tag);
    put16(b, type);
    put32(b, 1);
    put32(b, value);
  };
  entry(256, 3, 4);
  entry(257, 3, 4);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, pixels);
  entry(277, 3, 1);
  entry(278, 3, 4);
  entry(279, 4, 16);
  put32(b, k == 0 ? 0 : backwards ? first_empty + 6 * (k - 1) : first_empty);
  b.append(16, '\x80');
  for (uint32_t i = 0; i < k; ++i) {
    put16(b, 0);
    put32(b, backwards ? (i == 0 ? 0 : first_empty + 6 * (i - 1)) : (i + 1 == k ? 0 : first_empty + 6 * (i + 1)));
  }
  return b;
}

void BM_Stack_Size_Of_A_Chain(benchmark::State &state)
{
  const auto k = static_cast<uint32_t>(state.range(0));
  const bool backwards = state.range(1) != 0;
  const std::string path = std::string("chain-") + std::to_string(k) + (backwards ? "-backwards" : "-forwards") + ".tif";
  const std::string bytes = chain_file(k, backwards);
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr || fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size() || fclose(fp) != 0) {
    state.SkipWithError("cannot write the chain file");
    return;
  }
  for (auto _ : state) {
    int size[3] = {0, 0, 0};
    Stack_Size_F(path.c_str(), size);
    if (size[2] != static_cast<int>(k) + 1) {
      state.SkipWithError("the chain was not walked to its end");
      break;
    }
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k);
  state.SetComplexityN(k);
  remove(path.c_str());
}

BENCHMARK(BM_Stack_Size_Of_A_Chain)
    ->ArgsProduct({{100000, 200000, 400000, 800000}, {1}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stack_Size_Of_A_Chain)
    ->ArgsProduct({{100000, 200000, 400000, 800000}, {0}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
