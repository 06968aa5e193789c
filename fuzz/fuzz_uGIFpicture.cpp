// Any bytes straight to the GIF reader, whatever the detection says, so that inputs with a broken
// signature still reach the header and LZW code behind it.
#include "FuzzInput.h"
#include "pictures/uGIFpicture.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (DeclaresTooManyPixels({PictureFormat::Gif}, data, size))
        return 0;
    std::string path = WriteFuzzInput("input.gif", data, size);
    try {
        IsGifFile(path);
        TBitmap bitmap;
        ReadGif(path, bitmap);
        // Touch the last byte of every row so that a wrong size or stride shows up here.
        volatile std::uint8_t sink = 0;
        if (bitmap.Stride() != 0)
            for (int y = 0; y < bitmap.Height(); ++y)
                sink = sink + bitmap.ScanLine(y)[bitmap.Stride() - 1];
    } catch (const Exception&) {
    }
    return 0;
}
