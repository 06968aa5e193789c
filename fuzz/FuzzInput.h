#pragma once
#include "platform/Exception.h"
#include "platform/gdi/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// The readers take file names, so every fuzz input is written to a file first. The files live in
// one private folder per fuzzing process and are rewritten for each input.
std::string WriteFuzzInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// A few bytes of run-length or LZW data may stand for any picture that the bitmap's limit holds,
// and the readers load it. Decoding pictures of hundreds of megabytes proves nothing more than
// decoding small ones and would break the fuzzer's memory limit and speed, so the targets skip
// inputs that declare more pixels than this.
constexpr std::int64_t MaxFuzzPixels = std::int64_t(4) << 20;

enum class PictureFormat { Bmp, Pcx, Tga, Gif, Jpeg, Png, Webp, Tiff, Heif };

// The pixels that the header declares when the bytes are read as that format (0 when it declares
// none or the header is cut short).
std::int64_t DeclaredPixels(PictureFormat format, const std::uint8_t* data, std::size_t size);

// True when the bytes, read as any of the formats, declare more than MaxFuzzPixels.
bool DeclaresTooManyPixels(std::initializer_list<PictureFormat> formats, const std::uint8_t* data, std::size_t size);
// The same for every format that LoadPicture tells by content, which any input reaches whatever
// its name.
bool DeclaresTooManyPixelsByContent(const std::uint8_t* data, std::size_t size);

// Reads the last byte of every row, so that a wrong size or stride shows up under the sanitizer.
void TouchEveryRow(const TBitmap& bitmap);

// Loads the input through LoadPicture under a name that no detection claims, as the program meets
// a file, unless it declares too many pixels for any format whose detection may take it.
void LoadUnderNeutralName(const std::uint8_t* data, std::size_t size);

// Writes the input under name and hands its path to read, unless it declares too many pixels for
// the format. The reader's exceptions are its answers to broken files.
template <typename Read>
void ReadFuzzInput(PictureFormat format, const char* name, const std::uint8_t* data, std::size_t size, Read read)
{
    if (DeclaresTooManyPixels({format}, data, size))
        return;
    const std::string path = WriteFuzzInput(name, data, size);
    try {
        read(path);
    } catch (const Exception&) {
    }
}
