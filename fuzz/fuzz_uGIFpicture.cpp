// Any bytes straight to the GIF reader, whatever the detection says, so that inputs with a broken
// signature still reach the header and LZW code behind it.
#include "FuzzInput.h"
#include "pictures/uGIFpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ReadFuzzInput(PictureFormat::Gif, "input.gif", data, size, [](const std::string& path) {
        IsGifFile(path);
        TBitmap bitmap;
        ReadGif(path, bitmap);
        TouchEveryRow(bitmap);
    });
    return 0;
}
