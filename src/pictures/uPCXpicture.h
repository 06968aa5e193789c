#pragma once
#include "platform/gdi/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>

// PC Paintbrush files of version 5: one plane of palette indices with the 256-colour block at the
// end of the file, or three planes of red, green and blue. Both become 24-bit bitmaps.

// False for files shorter than 128 bytes or not starting with 10; throws Exception for a PCX file
// of another version or plane count, which no other reader could take either.
bool IsPcxFile(const std::string& fileName);

// Decodes the file into bitmap; throws Exception with a message followed by the file name.
void ReadPcx(const std::string& fileName, TBitmap& bitmap);

// The run-length coded image data, read forwards.
struct PcxData {
    const std::uint8_t* next;
    const std::uint8_t* end;
};

struct PcxRun {
    bool ok;              // false when the data ended inside the run
    unsigned count;       // 0 to 63
    std::uint8_t value;
};

// One run: a byte with both top bits set gives the count in its low six bits and is followed by
// the value; any other byte is a single value.
PcxRun ReadPcxRun(PcxData& data);
