// The SWC file readers on a 10^6-line file: counting the node lines, reading them into an array,
// and concatenating two such files. The file is a chain written with the library's own line
// format from a fixed formula (node i at unit(i, M_axis) * 1000 per axis, radius 0.5 + unit(i,
// 2654435761)), with a comment line every 1000 lines; it lives in the working directory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vq_swc_node.h"

namespace {

constexpr int n_lines = 1000000;
constexpr const char *swc_path = "bench-1e6.swc";

double unit(uint64_t k, uint64_t m) { return static_cast<double>(static_cast<uint32_t>(k * m)) / 4294967296.0; }

void write_input()
{
  static bool written = false;
  if (written) {
    return;
  }
  FILE *fp = fopen(swc_path, "w");
  Swc_Node node;
  Default_Swc_Node(&node);
  for (int i = 0; i < n_lines; ++i) {
    if (i % 1000 == 0) {
      fprintf(fp, "# block %d\n", i / 1000);
      continue;
    }
    node.id = i;
    node.type = 2 + i % 3;
    node.x = unit(i, 2246822519u) * 1000;
    node.y = unit(i, 3266489917u) * 1000;
    node.z = unit(i, 668265263u) * 100;
    node.d = 0.5 + unit(i, 2654435761u);
    node.parent_id = i % 1000 == 1 ? -1 : i - 1;
    Swc_Node_Fprint(fp, &node);
  }
  fclose(fp);
  written = true;
}

void BM_Swc_File_Record_Number(benchmark::State &state)
{
  write_input();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Swc_File_Record_Number(swc_path));
  }
  state.SetItemsProcessed(state.iterations() * n_lines);
}

void BM_Read_Swc_File(benchmark::State &state)
{
  write_input();
  for (auto _ : state) {
    int n = 0;
    Swc_Node *nodes = Read_Swc_File(swc_path, &n);
    benchmark::DoNotOptimize(nodes);
    free(nodes);
  }
  state.SetItemsProcessed(state.iterations() * n_lines);
}

void BM_Swc_File_Cat(benchmark::State &state)
{
  write_input();
  for (auto _ : state) {
    Swc_File_Cat(swc_path, swc_path, "bench-cat.swc");
  }
  state.SetItemsProcessed(state.iterations() * 2 * n_lines);
}

BENCHMARK(BM_Swc_File_Record_Number)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Read_Swc_File)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Swc_File_Cat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
