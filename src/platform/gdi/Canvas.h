#pragma once
#include "platform/gdi/Bitmap.h"

#include <cstdint>
#include <vector>

struct SwsContext;

// The drawing operations the engine composes frames with. The canvas draws on a true-colour
// bitmap (pf24bit); the pictures it takes from may have any pixel format.

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;   // exclusive
    int Bottom = 0;  // exclusive
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

// 0x00BBGGRR, as the colour of a brush is given.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;

struct TBrush {
    TColor Color = 0xFFFFFF;
};

class TCanvas {
public:
    // Throws Exception when the bitmap is not pf24bit.
    explicit TCanvas(TBitmap& bitmap);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;

    // Fills the part of rect that lies on the bitmap with the brush colour.
    void FillRect(const TRect& rect);

    // Copies the pixels of sourceRect in source to dest, unscaled: the two rectangles' top-left
    // corners meet, and whatever falls outside either bitmap or either rectangle is left alone.
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

    // Scales the whole of source onto dest (area when shrinking, bicubic when growing); width and
    // height are scaled independently.
    // dest must lie on the bitmap; throws Exception otherwise.
    void StretchDraw(const TRect& dest, const TBitmap& source);

private:
    SwsContext* Scaler(int sourceWidth, int sourceHeight, int destWidth, int destHeight);

    TBitmap& bitmap_;
    SwsContext* scaler_ = nullptr;       // kept between calls: frames of a run share their sizes
    int scalerSizes_[4] = {};
    std::vector<std::uint8_t> expanded_; // a palette picture resolved to true colour for scaling
};
