// The EXIF turns of a camera photo's size (12 MP, 24 bits): the quarter turns walk the stored
// picture down its columns, the others along its rows.
#include "pictures/PictureOrientation.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void BM_Orientation(benchmark::State& state)
{
    TBitmap stored;
    stored.SetSizeForOverwrite(4000, 3000, pf24bit);
    for (std::size_t i = 0; i < stored.BitsSize(); ++i)
        stored.Bits()[i] = std::uint8_t(i * 2654435761u >> 13);
    const int orientation = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap bitmap = stored;
        state.ResumeTiming();
        ApplyOrientation(bitmap, orientation);
        benchmark::DoNotOptimize(bitmap.Bits());
    }
}

} // namespace

BENCHMARK(BM_Orientation)->Arg(3)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
