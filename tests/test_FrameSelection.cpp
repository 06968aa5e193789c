#include "project/FrameSelection.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

namespace {

FrameRecord Frame(const std::string& name, std::uint8_t stretch)
{
    FrameRecord record;
    SetTextField(record.PictureFileName, name);
    record.Stretch = stretch;
    return record;
}

struct MergeCase {
    const char* name;
    std::vector<FrameRecord> frames;  // the selected frames, in list order
    std::string fileName;
    std::uint8_t stretch;
};

TEST(MergeFrameRecord, SelectedFramesFoldIntoOneRecord)
{
    const MergeCase cases[] = {
        {"SameNameAndFlag", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 1)}, "/p/a.bmp", 1},
        {"OtherLetterCaseKeepsTheFirstSpelling", {Frame("/p/Cat.BMP", 0), Frame("/p/cAT.bmp", 0)}, "/p/Cat.BMP", 0},
        {"DifferentNames", {Frame("/p/a.bmp", 1), Frame("/p/b.bmp", 1)}, MixedFileNames, 1},
        {"DifferentFlags", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 0)}, "/p/a.bmp", MixedStretch},
        {"AnyStoredByteCountsAsAFlagOfItsOwn", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 2)}, "/p/a.bmp", MixedStretch},
        {"MarkersStayOnceSet", {Frame("/p/a.bmp", 0), Frame("/p/b.bmp", 1), Frame("/p/a.bmp", 0)}, MixedFileNames, MixedStretch},
        {"LaterFrameDiffers", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp", 1), Frame("/p/c.bmp", 1)}, MixedFileNames, 1},
        {"ANameThatIsAPrefixDiffers", {Frame("/p/a.bmp", 1), Frame("/p/a.bmp2", 1)}, MixedFileNames, 1},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord merged = c.frames.front();
        for (std::size_t i = 1; i < c.frames.size(); ++i)
            MergeFrameRecord(merged, c.frames[i]);
        EXPECT_EQ(TextField(merged.PictureFileName), c.fileName);
        EXPECT_EQ(merged.Stretch, c.stretch);
    }
}

TEST(MergeFrameRecord, LetterCaseBeyondAsciiInTheUsersLocale)
{
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale";
    EXPECT_TRUE(SameFileNameIgnoringCase("/fotky/Žába.bmp", "/FOTKY/žÁBA.BMP"));
    EXPECT_FALSE(SameFileNameIgnoringCase("/fotky/Žába.bmp", "/fotky/Zaba.bmp"));
    // Bytes that are not UTF-8 still compare, ASCII letters without case.
    EXPECT_TRUE(SameFileNameIgnoringCase("/p/\xFF" "A.bmp", "/P/\xFF" "a.BMP"));
    EXPECT_FALSE(SameFileNameIgnoringCase("/p/\xFF" "A.bmp", "/p/\xFE" "A.bmp"));
    std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace
