/*
 * Scales a picture to a centred rectangle inside a frame by integer arithmetic alone, and paints
 * it there over a black ground.
 */
#include "avi/FitPlacement.h"

#include <algorithm>
#include <cstdint>

TRect FitRectangle(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return {};
    // Compared as cross products, so that equal aspects fill the frame without rounding.
    const std::int64_t pictureByFrame = std::int64_t(pictureWidth) * frameHeight;
    const std::int64_t frameByPicture = std::int64_t(frameWidth) * pictureHeight;
    int width = frameWidth, height = frameHeight;
    if (pictureByFrame > frameByPicture) {
        // Wider than the frame: the width spans it, bars above and below.
        height = int(std::clamp<std::int64_t>((2 * std::int64_t(frameWidth) * pictureHeight + pictureWidth) / (2 * std::int64_t(pictureWidth)), 1, frameHeight));
    } else if (pictureByFrame < frameByPicture) {
        // Adding half the divisor before dividing rounds to nearest: 640 x 480 in 1920 x 1080
        // gives 1382880 / 960, so width 1440 and left 240. A 1 x 10000 picture in 100 x 100 would
        // round to 0, which the clamp raises to 1.
        width = int(std::clamp<std::int64_t>((2 * std::int64_t(frameHeight) * pictureWidth + pictureHeight) / (2 * std::int64_t(pictureHeight)), 1, frameWidth));
    }
    const int left = (frameWidth - width) / 2;
    const int top = (frameHeight - height) / 2;
    return {left, top, left + width, top + height};
}

void DrawFitted(TCanvas& canvas, int frameWidth, int frameHeight, const TBitmap& picture)
{
    // The fill covers the whole frame, so it must come before the picture.
    canvas.Brush.Color = clBlack;
    canvas.FillRect({0, 0, frameWidth, frameHeight});
    canvas.StretchDraw(FitRectangle(picture.Width(), picture.Height(), frameWidth, frameHeight), picture);
}
