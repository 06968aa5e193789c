#include "platform/gdi/Bitmap.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

TEST(Bitmap, RowsArePaddedTo32Bits)
{
    const std::tuple<int, int, std::size_t> cases[] = {
        {1, 1, 4}, {1, 33, 8}, {4, 5, 4}, {8, 5, 8}, {24, 3, 12}, {24, 641, 1924}, {24, 0, 0},
    };
    for (auto [bits, width, stride] : cases)
        EXPECT_EQ(RowStride(bits, width), stride) << bits << " " << width;
}

TEST(Bitmap, ScanLineZeroIsTheTopRowOfABottomUpBlock)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(3, 2);
    ASSERT_EQ(bitmap.Stride(), 4u);
    ASSERT_EQ(bitmap.BitsSize(), 8u);
    bitmap.ScanLine(0)[0] = 1;
    bitmap.ScanLine(1)[0] = 2;
    EXPECT_EQ(bitmap.Bits()[0], 2);  // the bottom row comes first in memory
    EXPECT_EQ(bitmap.Bits()[4], 1);

    bitmap.SetPixelFormat(pf24bit);  // a new format starts from black
    EXPECT_EQ(bitmap.Stride(), 12u);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0);
    bitmap.SetSize(-5, 2);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.BitsSize(), 0u);
}

// A bitmap sized for overwriting keeps its block when it is large enough, and still clears the
// bytes that pad each row, which no reader writes and which go into every video frame as they are.
TEST(Bitmap, SizedForOverwriteReusesTheBlockAndClearsThePadding)
{
    TBitmap bitmap;
    bitmap.SetSizeForOverwrite(6, 4, pf24bit);
    std::fill(bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize(), std::uint8_t(0xAB));
    const std::uint8_t* block = bitmap.Bits();
    for (const auto& [width, height, format] : {std::tuple{5, 3, pf24bit}, std::tuple{7, 2, pf8bit}, std::tuple{9, 4, pf1bit}}) {
        bitmap.SetSizeForOverwrite(width, height, format);
        EXPECT_EQ(bitmap.Bits(), block) << width;
        const std::size_t used = (std::size_t(BitsPerPixel(format)) * std::size_t(width) + 7) / 8;
        for (int y = 0; y < height; ++y)
            for (std::size_t x = used; x < bitmap.Stride(); ++x)
                EXPECT_EQ(bitmap.ScanLine(y)[x], 0) << width << " row " << y << " byte " << x;
        std::fill(bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize(), std::uint8_t(0xAB));
    }
    bitmap.SetPalette(TPalette(2));
    bitmap.PaletteModified = true;
    bitmap.Clear();
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_FALSE(bitmap.PaletteModified);
    bitmap.SetSizeForOverwrite(6, 4, pf24bit);
    EXPECT_EQ(bitmap.Bits(), block);  // the block outlives Clear
}

TEST(Bitmap, RefusesPicturesBeyondTheLimit)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetWidth(100000);
    EXPECT_THROW(bitmap.SetHeight(100000), Exception);
    EXPECT_EQ(bitmap.Height(), 0);  // unchanged after the refusal
    EXPECT_FALSE(TBitmap::SizeFits(0x7FFFFFFF, 0x7FFFFFFF, 24));
    EXPECT_TRUE(TBitmap::SizeFits(0, 0x7FFFFFFF, 24));
}

TEST(Bitmap, PaletteFromTheLogicalRecord)
{
    TLogPalette record;
    record.palPalEntry = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    record.palNumEntries = 2;
    TBitmap bitmap;
    bitmap.SetPalette(CreatePalette(record));
    EXPECT_EQ(bitmap.Palette().size(), 2u);
    EXPECT_EQ(bitmap.PaletteColor(1), (TPaletteEntry{4, 5, 6, 0}));
    EXPECT_EQ(bitmap.PaletteColor(2), TPaletteEntry{});  // beyond the palette: black
    record.palNumEntries = 9;                            // more than the record holds
    EXPECT_EQ(CreatePalette(record).size(), 3u);
}

} // namespace
