/*
 * Reads typed frame rates into fractions in lowest terms and writes such fractions back as text.
 * ReadFrameRate trims the text, takes it as one decimal or as two whole numbers around a slash,
 * reduces the result, puts a player's exact rate in place of its shortened decimal, and tests the
 * range last. FrameRateText works the other way and passes its own decimal through ReadFrameRate,
 * so that a text which would read as another rate is not given out.
 */
#include "project/FrameRate.h"

#include <array>
#include <cstdint>
#include <limits>
#include <numeric>

namespace {

// Both terms of a rate stay below this while a text is read, so that no product overflows.
constexpr std::uint64_t ReadLimit = 1'000'000'000'000'000'000ull;

// ReadFrameRate compares with the decimal after reducing it (23976/1000 is 2997/125), but
// FrameRateText compares with exact as it stands, so exact must be entered in lowest terms.
struct TPlayersRate {
    TFrameRate decimal;  // the rate as its decimal reads
    TFrameRate exact;
    const char* text;
};

// The rates of NTSC video, which players and editors name by their shortened decimals.
constexpr std::array<TPlayersRate, 3> PlayersRates{{
    {{23976, 1000}, {24000, 1001}, "23.976"},
    {{2997, 100}, {30000, 1001}, "29.97"},
    {{5994, 100}, {60000, 1001}, "59.94"},
}};

// Digits, and with decimals a point ("." or ",") among them: value / scale. False for anything
// else, or for numbers too long to read exactly.
bool ReadNumber(std::string_view text, bool decimals, std::uint64_t& value, std::uint64_t& scale)
{
    value = 0;
    scale = 1;
    bool digits = false, point = false;
    for (char c : text) {
        if (decimals && (c == '.' || c == ',') && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            // Both terms are below ReadLimit here, so ten times either still fits 64 bits. "12.5"
            // ends as value 125 and scale 10.
            value = value * 10 + std::uint64_t(c - '0');
            if (point)
                scale *= 10;
            if (value >= ReadLimit || scale >= ReadLimit)
                return false;
        } else {
            return false;
        }
    }
    // A lone point passes the loop without a digit and is refused here; ".5" and "5." are both
    // read.
    return digits;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string RateRange()
{
    return "a rate from " + std::to_string(MinFramesPerSecond) + " to " + std::to_string(MaxFramesPerSecond)
        + " frames per second (such as 25, 29.97, 12.5 or 30000/1001)";
}

// The error quotes the text as it was typed, blanks included. The zero flag stays false, so a
// caller that means zero sets it itself.
TFrameRateReading Refused(std::string_view field, std::string_view text, const std::string& why = {})
{
    TFrameRateReading reading;
    reading.error = std::string(field) + " takes " + RateRange() + ", not '" + std::string(text) + "'"
        + (why.empty() ? "" : ": " + why);
    return reading;
}

} // namespace

bool IsAllowedFrameRate(const TFrameRate& rate)
{
    // The order of the tests matters: once the numerator is capped and the denominator is no
    // larger than it, the product with MaxFramesPerSecond fits 64 bits.
    return rate.denominator > 0 && rate.numerator <= std::numeric_limits<std::int32_t>::max()
        && rate.numerator >= MinFramesPerSecond * rate.denominator
        && rate.numerator <= MaxFramesPerSecond * rate.denominator;
}

TFrameRate Reduced(const TFrameRate& rate)
{
    // 2500/100 has the divisor 100 and becomes 25/1. The divisor is 0 for 0/0 alone, which comes
    // back unchanged instead of being divided.
    const std::int64_t divisor = std::gcd(rate.numerator, rate.denominator);
    return divisor > 1 ? TFrameRate{rate.numerator / divisor, rate.denominator / divisor} : rate;
}

TFrameRateReading ReadFrameRate(std::string_view typed, std::string_view field)
{
    const std::string_view text = Trimmed(typed);
    std::uint64_t numerator = 0, denominator = 1;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        if (text.empty())
            return {std::nullopt, true, Refused(field, typed).error};
        if (!ReadNumber(text, true, numerator, denominator))
            return Refused(field, typed);
    } else {
        std::uint64_t one = 1;
        // Blanks around the slash are accepted, points are not. A second slash fails too, as it is
        // no digit.
        if (!ReadNumber(Trimmed(text.substr(0, slash)), false, numerator, one)
            || !ReadNumber(Trimmed(text.substr(slash + 1)), false, denominator, one))
            return Refused(field, typed);
        // Tested before the numerator, so "0/0" is refused for its denominator and is not flagged
        // as zero.
        if (denominator == 0)
            return Refused(field, typed, "a denominator of 0 makes no rate");
    }
    if (numerator == 0) {
        TFrameRateReading zero = Refused(field, typed);
        zero.zero = true;
        return zero;
    }
    TFrameRate rate = Reduced({std::int64_t(numerator), std::int64_t(denominator)});
    // Only a decimal is matched: "29.97" reads as 2997/100 and becomes 30000/1001, while a typed
    // "2997/100" stays as it is.
    if (slash == std::string_view::npos) {
        for (const TPlayersRate& players : PlayersRates)
            if (rate == Reduced(players.decimal))
                rate = players.exact;
    }
    if (!IsAllowedFrameRate(rate)) {
        const bool inRange = rate.numerator >= MinFramesPerSecond * rate.denominator
            && rate.numerator <= MaxFramesPerSecond * rate.denominator;
        return Refused(field, typed, inRange ? "its terms are too large for the AVI header" : "");
    }
    return {rate, false, {}};
}

std::string FrameRateText(const TFrameRate& given)
{
    const TFrameRate rate = given.denominator > 0 ? Reduced(given) : given;
    if (rate.denominator == 1)
        return std::to_string(rate.numerator);
    for (const TPlayersRate& players : PlayersRates)
        if (rate == players.exact)
            return players.text;
    const std::string fraction = std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
    if (rate.denominator <= 0 || rate.numerator < 0)
        return fraction;
    // A denominator of only twos and fives ends as a decimal; a short one is shown so.
    std::int64_t scale = 1;
    int places = 0;
    // Finds the smallest power of ten that the denominator divides: 10 for 25/2, 1000 for 201/200.
    // A third never gets there and stays a fraction after six places.
    while (scale % rate.denominator != 0 && places < 6) {
        scale *= 10;
        ++places;
    }
    if (scale % rate.denominator != 0)
        return fraction;
    const std::int64_t scaled = rate.numerator * (scale / rate.denominator);
    std::string decimals = std::to_string(scaled % scale);
    // The remainder loses its leading zeros as a number: 201/200 gives scaled 1005 and remainder
    // 5, which must become "005" to read 1.005.
    decimals.insert(0, std::size_t(places) - decimals.size(), '0');
    // 2997/100 would read back as 30000/1001, and 2001/2 (1000.5) is above the range and reads as
    // no rate, so both are shown as fractions.
    const std::string decimal = std::to_string(scaled / scale) + "." + decimals;
    // A decimal that reads as another rate (one of the players' rates) is shown as the fraction.
    return ReadFrameRate(decimal, "").rate == rate ? decimal : fraction;
}
