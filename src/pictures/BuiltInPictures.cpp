/*
 * Serves pictures embedded in the program by name, decoding each on first request and copying it
 * from a cache afterwards. LoadBuiltInPicture finds the embedded bytes, and DecodeEmbedded passes
 * them through a temporary file to ReadBmp.
 */
#include "pictures/BuiltInPictures.h"

#include "pictures/EmbeddedPictures.h"
#include "pictures/uBMPpicture.h"
#include "platform/Exception.h"
#include "platform/files/Files.h"

#include <map>

namespace {

// The BMP reader reads files, so each picture passes through a temporary file once; the program
// keeps the decoded bitmaps from then on.
TBitmap DecodeEmbedded(const EmbeddedPicture& picture)
{
    const std::string fileName = MakeTempFileName(TempFolder(), "BMP");
    if (fileName.empty())
        throw Exception(std::string("Can't write built-in picture ") + picture.name);
    TBitmap bitmap;
    try {
        TFile file(fileName, OpenMode::WriteExisting);
        if (file.Write(picture.bytes, picture.size) != picture.size)
            throw Exception(std::string("Can't write built-in picture ") + picture.name);
        // Closed before ReadBmp opens the same file by name.
        file.Close();
        ReadBmp(fileName, bitmap);
    } catch (...) {
        // The temporary file is removed on failure too, and the original exception goes on to the
        // caller.
        DeleteFileNamed(fileName);
        throw;
    }
    DeleteFileNamed(fileName);
    return bitmap;
}

} // namespace

void LoadBuiltInPicture(const std::string& name, TBitmap& bitmap)
{
    static std::map<std::string, TBitmap> decoded;
    auto known = decoded.find(name);
    if (known == decoded.end()) {
        const EmbeddedPicture* picture = nullptr;
        for (std::size_t i = 0; i < embeddedPictureCount; ++i)
            if (name == embeddedPictures[i].name)
                picture = &embeddedPictures[i];
        if (!picture)
            throw Exception("No built-in picture " + name);
        // DecodeEmbedded runs before anything is inserted, so a failed decode leaves no entry and
        // the next call tries again.
        known = decoded.emplace(name, DecodeEmbedded(*picture)).first;
    }
    bitmap = known->second;
}
