/*
 * Checks the frame rate helpers with tables of cases. ReadFrameRate turns typed text into a
 * reduced fraction or a refusal, FrameRateText turns a rate into text, and IsAllowedFrameRate
 * tests the range. The second test joins the first two, since the text shown for a rate has to
 * read back as that rate in lowest terms.
 */
#include "project/FrameRate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The middle of the refusal message, which the test builds as the option's name, " takes ", this
// text, the quoted input and an optional reason.
const char* const Range = "a rate from 1 to 1000 frames per second (such as 25, 29.97, 12.5 or 30000/1001)";

// What each form of typing reads as: the rate in lowest terms, or the refusal with its reason.
TEST(FrameRate, TypedFormsReadAsReducedFractions)
{
    struct Case {
        const char* text;
        // A numerator of 0 can serve as the mark for refusal because no accepted rate is below 1.
        TFrameRate rate;      // {0, 0}: refused
        const char* reason;   // after the refusal's text
        // Set for empty text and for forms of zero such as "0/5", but not for "0/0", where the
        // zero denominator is reported instead.
        bool zero = false;
    };
    // Decimals become fractions over a power of ten and are reduced: 23.98 is 2398/100, so
    // 1199/50. A few decimals stand for a 1001 rate instead, so "29.97" gives 30000/1001 while
    // "2997/100" stays as it is. 4294967296/4294969 lies just under 1000 and can't be reduced, as
    // one term is a power of two and the other is odd, so it is the size of its terms that refuses
    // it.
    const Case cases[] = {
        {"25", {25, 1}, ""},
        {" 25 ", {25, 1}, ""},
        {"0025", {25, 1}, ""},
        {"12.5", {25, 2}, ""},
        {"12,5", {25, 2}, ""},
        {"12.50", {25, 2}, ""},
        {"12.", {12, 1}, ""},
        {"29.97", {30000, 1001}, ""},
        {"29.970", {30000, 1001}, ""},
        {"23.976", {24000, 1001}, ""},
        {"59.94", {60000, 1001}, ""},
        {"2997/100", {2997, 100}, ""},     // a fraction is taken as typed
        {"30000/1001", {30000, 1001}, ""},
        {"60/2", {30, 1}, ""},
        {"24000 / 1001", {24000, 1001}, ""},
        {"23.98", {1199, 50}, ""},         // not one of the players' rates
        {"1", {1, 1}, ""},
        {"1000", {1000, 1}, ""},
        {"1000/1", {1000, 1}, ""},
        {"1.000001", {1000001, 1000000}, ""},
        {"2147483647/2147484", {2147483647, 2147484}, ""},
        {"", {0, 0}, "", true},
        {"0", {0, 0}, "", true},
        {"0.000", {0, 0}, "", true},
        {"0/5", {0, 0}, "", true},
        {"0/0", {0, 0}, ": a denominator of 0 makes no rate"},
        {"25/0", {0, 0}, ": a denominator of 0 makes no rate"},
        {"0.5", {0, 0}, ""},
        {"999/1000", {0, 0}, ""},
        {"1000.001", {0, 0}, ""},
        {"1001", {0, 0}, ""},
        {"-5", {0, 0}, ""},
        {"-30000/1001", {0, 0}, ""},
        {"+5", {0, 0}, ""},
        {"twelve", {0, 0}, ""},
        {"12a", {0, 0}, ""},
        {"1.2.3", {0, 0}, ""},
        {".", {0, 0}, ""},
        {"1/2/3", {0, 0}, ""},
        {"2.5/1", {0, 0}, ""},
        {"/5", {0, 0}, ""},
        {"1e2", {0, 0}, ""},
        {"4294967296/4294969", {0, 0}, ": its terms are too large for the AVI header"},
        {"99999999999999999999", {0, 0}, ""},
        {"29.9700000000000000001", {0, 0}, ""},
    };
    for (const Case& c : cases) {
        const TFrameRateReading reading = ReadFrameRate(c.text, "--fps");
        EXPECT_EQ(reading.zero, c.zero) << "'" << c.text << "'";
        if (c.rate.numerator != 0) {
            // The assertion guards the dereferences below, which need a rate to be present.
            ASSERT_TRUE(reading.rate) << "'" << c.text << "': " << reading.error;
            EXPECT_EQ(reading.rate->numerator, c.rate.numerator) << c.text;
            EXPECT_EQ(reading.rate->denominator, c.rate.denominator) << c.text;
            EXPECT_EQ(reading.error, "");
        } else {
            EXPECT_FALSE(reading.rate) << "'" << c.text << "'";
            // Empty and zero input ends up here too: besides setting the flag, it carries the full
            // refusal text.
            EXPECT_EQ(reading.error, std::string("--fps takes ") + Range + ", not '" + c.text + "'" + c.reason);
        }
    }
}

// The text a rate is shown as reads back as the same rate.
TEST(FrameRate, ShownAsTypedAndReadBackAlike)
{
    // A decimal is shown only where it reads back as the same rate. 2997/125 equals 23.976, which
    // would read as 24000/1001, so it stays a fraction. 1000/3 has no finite decimal, and
    // 10000001/10000000 would need seven places, where 1.000001 with six is still shown as a
    // decimal.
    const std::pair<TFrameRate, const char*> cases[] = {
        {{25, 1}, "25"},           {{50, 2}, "25"},         {{25, 2}, "12.5"},       {{24000, 1001}, "23.976"},
        {{30000, 1001}, "29.97"},  {{60000, 1001}, "59.94"}, {{2997, 100}, "2997/100"}, {{2997, 125}, "2997/125"},
        {{1199, 50}, "23.98"},     {{1000, 3}, "1000/3"},   {{1000001, 1000000}, "1.000001"},
        {{10000001, 10000000}, "10000001/10000000"},       {{8, 1}, "8"},
    };
    for (auto [rate, text] : cases) {
        EXPECT_EQ(FrameRateText(rate), text);
        const TFrameRateReading back = ReadFrameRate(FrameRateText(rate), "rate");
        ASSERT_TRUE(back.rate) << text;
        // Compared with the reduced rate because 50/2 is shown as "25" and comes back as 25/1.
        EXPECT_EQ(*back.rate, Reduced(rate)) << text;
    }
    // Rates no video has still show as they stand, for the message that refuses them.
    EXPECT_EQ(FrameRateText({0, 1}), "0");
    EXPECT_EQ(FrameRateText({-3, 1}), "-3");
    EXPECT_EQ(FrameRateText({-3, 2}), "-3/2");
    // There is no value to compute with a denominator of 0, so both terms are shown as they are.
    EXPECT_EQ(FrameRateText({5, 0}), "5/0");
}

TEST(FrameRate, AllowedRange)
{
    // Both terms are checked as well as their quotient: -5/-1 equals 5 but is refused, and
    // 2147483648/2147484 is refused although it lies under 1000, since its numerator is one past
    // the largest signed 32-bit value.
    const std::pair<TFrameRate, bool> cases[] = {
        {{1, 1}, true},     {{1000, 1}, true},   {{1000, 1001}, false}, {{1001, 1}, false}, {{0, 1}, false},
        {{5, 0}, false},    {{-5, -1}, false},   {{2147483647, 2147484}, true},  {{2147483648, 2147484}, false},
        {{30000, 1001}, true},
    };
    for (auto [rate, allowed] : cases)
        EXPECT_EQ(IsAllowedFrameRate(rate), allowed) << rate.numerator << "/" << rate.denominator;
}

} // namespace
