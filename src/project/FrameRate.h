#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A video's frame rate as the AVI header keeps it: numerator / denominator frames per second, so
// that the rates of the common players (29.97 is 30000/1001) are kept exactly.
struct TFrameRate {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    bool operator==(const TFrameRate&) const = default;
};

// The rates a video may have, in frames per second.
constexpr std::int32_t MinFramesPerSecond = 1;
constexpr std::int32_t MaxFramesPerSecond = 1000;

// Whether the rate lies from MinFramesPerSecond to MaxFramesPerSecond with terms that the project
// header and the AVI header hold (a 31-bit numerator, a denominator above 0).
bool IsAllowedFrameRate(const TFrameRate& rate);

// The rate in lowest terms.
TFrameRate Reduced(const TFrameRate& rate);

// What a typed frame rate reads as: a whole number ("25"), a decimal ("12.5", "29,97"), or a
// fraction ("30000/1001"). 23.976, 29.97 and 59.94 are the players' rates 24000/1001,
// 30000/1001 and 60000/1001; any other decimal is its exact fraction.
struct TFrameRateReading {
    std::optional<TFrameRate> rate;  // in lowest terms, when it is an allowed rate
    bool zero = false;               // nothing typed, or a rate of 0
    std::string error;               // without a rate: why, naming the field and the range
};
TFrameRateReading ReadFrameRate(std::string_view text, std::string_view field);

// The rate as it is typed: the whole number, the players' rates and short decimals as decimals
// (29.97, 12.5), any other rate as its fraction; ReadFrameRate reads the text back as the rate.
std::string FrameRateText(const TFrameRate& rate);
