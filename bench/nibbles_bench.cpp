// Throughput of the nibble exchange on a header-sized piece and on a larger block.
#include "rux/functions.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

void swap_nibbles_throughput(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{0});
    for (auto _ : state) {
        rux::swap_nibbles(buffer);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(swap_nibbles_throughput)->Arg(100000)->Arg(1 << 20);

BENCHMARK_MAIN();
