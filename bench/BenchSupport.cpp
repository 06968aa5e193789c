/*
 * Times picture decoders and reports their throughput. The register functions build a path with
 * BenchInput and hand Google Benchmark a closure; when it runs, RunDecodeBenchmark calls the
 * chosen decode function once per iteration. Both decode functions here turn failure into a pixel
 * count of 0, which is how the loop learns to stop.
 */
#include "BenchSupport.h"

#include "pictures/LoadPicture.h"

#include <cstdlib>
#include <stb_image.h>

std::string BenchInput(const std::string& name)
{
    const char* folder = std::getenv("FRAMOTIX_BENCH_INPUTS");
    // An empty variable counts as unset; the fallback folder is relative to the working directory.
    return std::string(folder && *folder ? folder : "bench-inputs") + "/" + name;
}

void RunDecodeBenchmark(benchmark::State& state, const std::string& file,
                        const std::function<long(const std::string&)>& decode)
{
    long pixels = 0;
    for (auto _ : state) {
        pixels = decode(file);
        if (pixels <= 0) {
            state.SkipWithError(("cannot decode " + file).c_str());
            return;
        }
    }
    // The count of one decode is enough, since the flag multiplies it by the iterations before
    // dividing by the time: 1280 x 720 adds 0.9216 MP per pass.
    state.counters["MP/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

long DecodeWithLoadPicture(const std::string& file)
{
    try {
        std::unique_ptr<TBitmap> bitmap = LoadPicture(file);
        benchmark::DoNotOptimize(bitmap->Bits());
        return long(bitmap->Width()) * bitmap->Height();
    } catch (const std::exception&) {
        return 0;
    }
}

long DecodeWithStb(const std::string& file)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &width, &height, &channels, 0);
    if (!pixels)
        return 0;
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
    return long(width) * height;
}

void RegisterDecodePair(const std::string& format, const std::string& input, bool withStb)
{
    // The closures copy this path because they run after this function has returned.
    std::string file = BenchInput(input);
    benchmark::RegisterBenchmark((format + "/" + input + "/framotix").c_str(),
                                 [file](benchmark::State& s) { RunDecodeBenchmark(s, file, DecodeWithLoadPicture); });
    if (withStb)
        benchmark::RegisterBenchmark((format + "/" + input + "/stb_image").c_str(),
                                     [file](benchmark::State& s) { RunDecodeBenchmark(s, file, DecodeWithStb); });
}

bool RegisterDecodePairs(const std::string& format, std::initializer_list<const char*> inputs, bool withStb)
{
    for (const char* input : inputs)
        RegisterDecodePair(format, input, withStb);
    return true;
}
