/*
 * Decodes one picture and writes it as a PPM file: a short text header, then the raw pixel bytes
 * from the top row down. The whole output is built in memory before the file is written. Bad usage
 * ends with code 2, and a failure to read or write with code 1 and a message on stderr.
 */
#include "cli/Commands.h"

#include "pictures/LoadPicture.h"
#include "platform/Exception.h"
#include "platform/files/Files.h"
#include "platform/gdi/BitmapRgb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const usage = "Usage: framotix-cli decode PICTURE OUT.ppm\n"
                          "Decodes a picture (BMP, PCX, TGA, GIF, JPEG, PNG, WebP, TIFF, HEIC) and writes it\n"
                          "as a binary PPM (P6), turned upright as its orientation says.\n";

// Top row first, red, green, blue: palette indices resolved through the bitmap's palette.
std::vector<std::uint8_t> PpmBytes(const TBitmap& bitmap)
{
    std::string header = "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    std::vector<std::uint8_t> rgb = BitmapRgbRows(bitmap);
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

} // namespace

int RunDecode(const std::vector<std::string>& args)
{
    if (WantsHelp(args)) {
        std::fputs(usage, stdout);
        return ExitSuccess;
    }
    if (args.size() != 2) {
        std::fputs(usage, stderr);
        return ExitUsage;
    }
    // Must come before the write, which would otherwise replace the picture with its own PPM.
    if (IsSameFile(args[0], args[1])) {
        std::fprintf(stderr, "Can't write file %s: that file is the picture %s\n", args[1].c_str(), args[0].c_str());
        return ExitFailure;
    }
    try {
        std::unique_ptr<TBitmap> bitmap = LoadPicture(args[0]);
        std::vector<std::uint8_t> ppm = PpmBytes(*bitmap);
        // Cleared so that a refusal that sets no errno can be told from a system error.
        errno = 0;
        if (!WriteFileAtomically(args[1], ppm.data(), ppm.size())) {
            // Saved at once, because later library calls may change errno before the message is
            // built.
            const int error = errno;
            std::fprintf(stderr, "Can't write file %s: %s\n", args[1].c_str(), error != 0 ? std::strerror(error) : "it is not a regular file");
            return ExitFailure;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return ExitFailure;
    }
    return ExitSuccess;
}
