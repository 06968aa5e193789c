#include "avi/PictureReadAhead.h"

#include "pictures/LoadPicture.h"

#include <exception>
#include <utility>

namespace {

TBitmap& TrueColour(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(pf24bit);
    return bitmap;
}

} // namespace

TPictureReadAhead::TPictureReadAhead(int frameWidth, int frameHeight)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), canvas_(TrueColour(stretched_))
{
}

TPictureReadAhead::~TPictureReadAhead()
{
    if (loading_.valid())
        loading_.wait();
}

void TPictureReadAhead::Start(const std::string& fileName, bool stretch)
{
    loading_ = std::async(std::launch::async, [this, fileName, stretch] { return Load(fileName, stretch); });
}

TPictureReadAhead::TLoaded TPictureReadAhead::Take()
{
    return loading_.get();
}

TPictureReadAhead::TLoaded TPictureReadAhead::Load(const std::string& fileName, bool stretch)
{
    std::unique_ptr<TBitmap> picture;
    try {
        picture = LoadPicture(fileName);
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    }
    // Scaled here exactly as the frame would scale it (a picture of the frame's size, or without
    // pixels, is the frame's own business); the caller then takes it as a picture of its size.
    const bool sameSize = picture->Width() == frameWidth_ && picture->Height() == frameHeight_;
    if (stretch && !sameSize && picture->Width() > 0 && picture->Height() > 0) {
        stretched_.SetPixelFormat(pf24bit);
        stretched_.SetSize(frameWidth_, frameHeight_);
        canvas_.StretchDraw(TRect{0, 0, frameWidth_, frameHeight_}, *picture);
        std::swap(stretched_, *picture);
    }
    return {std::move(picture), {}};
}
