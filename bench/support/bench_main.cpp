// Benchmark entry point: starts the kernel once, then runs the benchmarks.
#include <benchmark/benchmark.h>

#include "kernel_boot.h"

int main(int argc, char** argv)
{
    qortest::bootKernel();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
