// JPEG files through LoadPicture under a neutral name, whole and at the smallest DCT scale (where
// the orientation turns a picture of another size). Only inputs that begin with the start-of-image
// marker are read: the other readers have their own targets.
#include "FuzzInput.h"
#include "pictures/LoadPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    ReadFuzzInput(PictureFormat::Jpeg, "input.dat", data, size, [](const std::string& path) {
        TouchEveryRow(*LoadPicture(path));
        TBitmap scaled;
        LoadPicture(path, scaled, {1, 1});
        TouchEveryRow(scaled);
    });
    return 0;
}
