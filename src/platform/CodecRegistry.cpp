/*
 * Offers an empty codec list: lookups by id or fourcc return null and no format is accepted, so
 * callers must test the result before using it.
 */
#include "platform/CodecRegistry.h"

#include "platform/Codec.h"

// Placeholder until the codecs land.

std::string FourccText(std::uint32_t fourcc)
{
    std::string text;
    // Lowest byte first: 0x34363248 gives "H264". Zero bytes are kept, so the text is four
    // characters long.
    for (int i = 0; i < 4; ++i)
        text += char((fourcc >> (8 * i)) & 0xFF);
    return text;
}

bool TCodecInfo::TakesDepth(int) const { return false; }
bool TCodecInfo::Accepts(const BITMAPINFOHEADER&) const { return false; }
std::unique_ptr<TCodec> TCodecInfo::Make(const TCodecSettings&) const { return nullptr; }
const std::vector<TCodecInfo>& Codecs() { static const std::vector<TCodecInfo> none; return none; }
const TCodecInfo* FindCodecById(std::string_view) { return nullptr; }
const TCodecInfo* FindCodecByFourcc(std::uint32_t) { return nullptr; }
std::vector<const TCodecInfo*> CodecsAccepting(const BITMAPINFOHEADER&) { return {}; }
