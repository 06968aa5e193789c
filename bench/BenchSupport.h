#pragma once
#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <string>

// Inputs are made by bench/make_inputs.sh into the folder named by FRAMOTIX_BENCH_INPUTS.
std::string BenchInput(const std::string& name);

// Runs decode(file) once per iteration and reports megapixels per second as "MP/s". decode returns
// the number of pixels it produced (0 stops the benchmark with an error).
void RunDecodeBenchmark(benchmark::State& state, const std::string& file,
                        const std::function<long(const std::string&)>& decode);

// Our reader through LoadPicture, and stb_image, as decode functions.
long DecodeWithLoadPicture(const std::string& file);
long DecodeWithStb(const std::string& file);

// Registers "<format>/<input>/framotix" and, when withStb, "<format>/<input>/stb_image".
void RegisterDecodePair(const std::string& format, const std::string& input, bool withStb);

// The same for each input in turn; returns true, so that a benchmark file registers its inputs
// in the initialiser of a constant.
bool RegisterDecodePairs(const std::string& format, std::initializer_list<const char*> inputs, bool withStb);
