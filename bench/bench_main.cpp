// The main of the benchmark programs: a base context (the vOS tables, the file system's roots,
// the stores) for the benchmarks that build none of their own, then Google Benchmark.

#include <benchmark/benchmark.h>

#include "base/context/base_context.h"
#include "base/util/no_destructor.h"

int main(int argc, char** argv) {
  // Never destroyed: threads a benchmark leaves behind may still use it after main returns.
  static zv::NoDestructor<zv::base::Context> s_base;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
